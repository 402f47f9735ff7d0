// The cascade of the image-type classifier: the stage table, the rows each
// mode walks, and the weak classifiers of each stage type.
#pragma once

#include <cstdint>

#include "libs/imaging/weakclassifier.h"

namespace imaging {

struct ClassifierStage {
  int32_t classA;
  int32_t classB;
  int32_t stageType;
  int32_t nextIfA;
  int32_t nextIfB;
  int32_t rowNumber;
};

constexpr int kClassifierStageCount = 22;
constexpr int32_t kEndOfWalk = 1000;

extern const ClassifierStage kClassifierStageTable[kClassifierStageCount];

struct ClassifierStageSelection {
  int firstRow;
  int rowCount;  // 0: the mode selects no row
};

ClassifierStageSelection SelectClassifierStages(int mode);

// Clears the twenty slots and fills them with new classifiers of `stageType`
// (slot i holds the classifier of feature i).  Only stage types whose trained
// constants are known have classifiers: 16 (the photo test of mode 2) and
// 18 (uniform constants, classes from the caller); every other type leaves
// the slots empty.  Returns false when memory ran out (the slots are empty
// then).  The caller deletes what it gets.
bool BuildStageClassifiers(int stageType, WeakClassifier* slots[kFeatureCount], int classA,
                           int classB);

// Walks the cascade from `row`: each stage's classifiers take the values of
// the gathered classifiers of their features, the higher score wins (class A
// on a tie) and names the next row.  The class of the last stage walked;
// 2000 when that stage has no classifier.
int WalkClassifierStages(int row, WeakClassifier* const gathered[kFeatureCount]);

// Deletes every classifier in the slots and clears them.
void DeleteStageClassifiers(WeakClassifier* slots[kFeatureCount]);

}  // namespace imaging
