/*
 * Scores an image against one stage of weak classifiers after another until a table row ends the
 * walk. A mode first selects its entry row; the walk then builds that stage's classifiers, hands
 * them the feature values the caller has already gathered, adds up weighted confidences for two
 * classes and follows the winner's link. The table is constant, and the classifiers built for a
 * stage are deleted before the next row is taken, so only the answer and the row number pass from
 * stage to stage.
 */
#include "libs/imaging/classifierstages.h"

namespace imaging {

// The two link columns hold zero-based indices into this table, not rowNumber values: in row 1 a
// win for class 110 leads to row 2 and a win for class 10 to row 7. In those columns 1000 is
// kEndOfWalk, while in a class column it is a class. Links point only to later rows.
const ClassifierStage kClassifierStageTable[kClassifierStageCount] = {
    {-1, -1, 0, 1000, 1000, 1},       {110, 10, 1, 2, 7, 2},
    {120, 111, 2, 3, 5, 3},           {121, 122, 3, 1000, 4, 4},
    {123, 124, 4, 1000, 1000, 5},     {112, 113, 5, 1000, 6, 6},
    {114, 115, 6, 1000, 1000, 7},     {120, 11, 7, 8, 10, 8},
    {21, 22, 8, 1000, 9, 9},          {23, 24, 9, 1000, 1000, 10},
    {12, 13, 10, 1000, 11, 11},       {14, 15, 11, 1000, 1000, 12},
    {-1, -1, 0, 1000, 1000, 13},      {12, 13, 13, 1000, 14, 14},
    {14, 15, 14, 1000, 1000, 15},     {-1, -1, 0, 1000, 1000, 16},
    {1000, 1100, 16, 1000, 1000, 17}, {-1, -1, 0, 1000, 1000, 18},
    {1000, 1100, 18, 1000, 1000, 19}, {-1, -1, 0, 1000, 1000, 20},
    {1100, 1000, 20, 1000, 1000, 21}, {1000, 1100, 21, 1000, 1000, 0},
};

namespace {

// Stage type 16: photo (1000) against not a photo (1100).
constexpr WeakClassifier kPhotoStage[] = {
    {0, 1000, -212.646929966, 177.07924396, 1100, -910.424185624, 454.357529924, -408.330605664,
     0.222026},
    {3, 1000, 27.090314483, 7.057001073, 1100, 51.808201565, 13.588495566, 35.539331656, 0.25848},
    {10, 1000, 23750.547993019, 12231.904101451, 1100, 3063.481997283, 3550.466975805,
     7717.329273121, 0.314455},
    {13, 1000, 16.34772531, 8.851605574, 1100, 5.313369872, 5.350405402, 9.470406157, 0.13662},
    {17, 1000, 3366.267412459, 4177.010687367, 1100, 5633.927534045, 10103.279579129,
     4029.562092498, 0.068419},
};

// The feature number is the slot index, so a stage may name a feature only once; a second model
// would overwrite the pointer to the first.
bool Place(WeakClassifier* slots[kFeatureCount], const WeakClassifier& model) {
  WeakClassifier* made = new WeakClassifier(model);
  if (made == nullptr) return false;
  slots[model.feature] = made;
  return true;
}

}  // namespace

// An unlisted mode yields row 0 with a count of 0. Row 0 is a valid index for the walk, so the
// count has to be tested, not the row.
ClassifierStageSelection SelectClassifierStages(int mode) {
  switch (mode) {
    case 1:
      return {20, 1};
    case 2:
      return {16, 1};
    case 3:
      return {1, 11};
    case 4:
      return {13, 2};
    case 5:
      return {18, 1};
    case 6:
      return {21, 1};
    default:
      return {0, 0};
  }
}

bool BuildStageClassifiers(int stageType, WeakClassifier* slots[kFeatureCount], int classA,
                           int classB) {
  // Callers pass an uninitialised array. Clearing it first lets the cleanup below run over a
  // partly filled set.
  for (int i = 0; i < kFeatureCount; ++i) slots[i] = nullptr;
  bool built = true;
  if (stageType == 16) {
    // These models carry their own classes, so classA and classB have no effect for type 16.
    for (const WeakClassifier& model : kPhotoStage) built = built && Place(slots, model);
  } else if (stageType == 18) {
    for (int i = 0; built && i < kFeatureCount; ++i) {
      built = Place(slots, {i, classA, 0.0, 1.0, classB, 5.0, 2.0, 3.25, 0.75});
    }
  }
  if (!built) DeleteStageClassifiers(slots);
  return built;
}

void DeleteStageClassifiers(WeakClassifier* slots[kFeatureCount]) {
  for (int i = 0; i < kFeatureCount; ++i) {
    delete slots[i];
    slots[i] = nullptr;
  }
}

int WalkClassifierStages(int row, WeakClassifier* const gathered[kFeatureCount]) {
  int answer = 2000;
  // The step limit ends the walk even if links formed a cycle; a row outside the table returns
  // 2000 straight away.
  for (int step = 0; step < kClassifierStageCount && row >= 0 && row < kClassifierStageCount;
       ++step) {
    const ClassifierStage& stage = kClassifierStageTable[row];
    WeakClassifier* slots[kFeatureCount];
    BuildStageClassifiers(stage.stageType, slots, stage.classA, stage.classB);
    double scoreA = 0.0, scoreB = 0.0;
    int notedA = 2000, notedB = 2000;
    for (int i = 0; i < kFeatureCount; ++i) {
      WeakClassifier* c = slots[i];
      if (c == nullptr) continue;
      c->value = gathered[i] != nullptr ? gathered[i]->value : kNoFeatureValue;
      // Noted before the vote is tested, so a stage whose classifiers all abstain with -1 still
      // names its class A.
      notedA = c->classA;
      notedB = c->classB;
      int vote = c->Vote();
      if (vote == -1) continue;
      double confidence = c->Confidence(vote);
      if (vote == c->classA) scoreA += confidence * c->weight;
      if (vote == c->classB) scoreB += confidence * c->weight;
    }
    DeleteStageClassifiers(slots);
    int next;
    // The comparison is strict, so a tie, 0 to 0 included, goes to class A. A stage without
    // classifiers therefore sets the answer to 2000 and follows nextIfA: from row 1 the walk
    // passes rows 2 and 3 and ends with 2000.
    if (scoreB > scoreA) {
      answer = notedB;
      next = stage.nextIfB;
    } else {
      answer = notedA;
      next = stage.nextIfA;
    }
    if (next == kEndOfWalk) break;
    row = next;
  }
  return answer;
}

}  // namespace imaging
