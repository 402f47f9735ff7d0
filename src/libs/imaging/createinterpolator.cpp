/*
 * Turns table bytes and an interpolator name into a ready transformation, which the caller owns.
 * The bytes are first loaded into a temporary table, the name is mapped to an identifier, and the
 * identifier, together with grid or input count where it matters, selects the class to build. A
 * null result means refusal. The temporary table frees its planes on return, so a built object
 * must not go on using the plane pointers it was given.
 */
#include "libs/imaging/createinterpolator.h"

#include <string>

#include "libs/imaging/colortable.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/radialinterpolators.h"
#include "libs/imaging/tetrahedralinterpolators.h"
#include "libs/imaging/trilinearinterpolators.h"

namespace imaging {

namespace {

struct Word {
  const char* text;
  int identifier;
};

// Identifier 1 has no word because it stands for a null name. A word listed here is not
// necessarily buildable: "linear", "cubic" or "matrix", for example, have no case in
// BuildFromTable and are reported as unknown.
constexpr Word kWords[] = {
    {"linear", 2},           {"cubic", 3},        {"radial", 4},         {"cubicsubdivision", 6},
    {"radial2", 5},          {"trilinear", 7},    {"k2_tetrahedral", 8}, {"k2_tetrahedral5b", 10},
    {"k2_radial", 13},       {"k2_radial5b", 14}, {"k2_trilinear", 11},  {"k2_trilinear5b", 12},
    {"key_tetrahedral", 15}, {"k4_radial", 16},   {"matrix", 17},        {"prong", 18},
    {"falxinklimit", 19},    {"fusion", 20},      {"test", 21},
};

// Building a std::string from a null pointer is undefined, hence the substitute text.
std::string Printable(const char* name) { return name != nullptr ? name : "(null)"; }

void UnknownWord(const char* name) {
  WriteDiagnostic("Unknown interpolator type '" + Printable(name) + "'\n");
}

void NotAvailable(const char* name) {
  WriteDiagnostic("Interpolator '" + Printable(name) + "' is not available\n");
}

// Any class used as T needs a constructor taking planes, grid, input count and output count in
// this order. The pointers still belong to the table.
template <typename T>
ColorTransformation* Build(const ColorTable& table) {
  const int32_t* planes[kMaxOutputPlanes];
  // Copies all slots, used or not; those past the output count are null because the table was
  // freshly made.
  for (int j = 0; j < kMaxOutputPlanes; ++j) planes[j] = table.plane(j);
  return new T(planes, table.grid(), table.inputDimensions(), table.outputPlanes());
}

// By grid: 9, 17 and 33 build their own class, other grids are refused.
template <typename T9, typename T17, typename T33>
ColorTransformation* BuildByGrid(const ColorTable& table, const char* unsupported) {
  switch (table.grid()) {
    case 9:
      return Build<T9>(table);
    case 17:
      return Build<T17>(table);
    case 33:
      return Build<T33>(table);
    default:
      WriteDiagnostic(unsupported);
      return nullptr;
  }
}

ColorTransformation* BuildFromTable(const ColorTable& table, const char* name) {
  int grid = table.grid();
  int dims = table.inputDimensions();
  switch (InterpolatorIdentifier(name)) {
    // Without a name the input count decides: 3 inputs select the tetrahedral classes, 4 the
    // radial ones. A 17-point grid with 4 inputs gives K4_Radial here, whereas the name
    // "k2_radial" gives K2_Radial for the same table.
    case 1:
      if (dims == 3) {
        return BuildByGrid<K2_Tetrahedral9, K2_Tetrahedral, K2_Tetrahedral33>(
            table, "Unsupported K2_Tetrahedral dimension\n");
      }
      if (dims == 4) {
        return BuildByGrid<K2_Radial9, K4_Radial, K2_Radial33>(table,
                                                               "Unsupported K2_Radial dimension\n");
      }
      WriteDiagnostic("Unsupported input dimension (" + std::to_string(dims) +
                      ") for this table type\n");
      return nullptr;
    case 4:
      // Neither grid nor input count is tested for this class; an object that turns out not ok is
      // dropped by CreateInterpolator.
      return Build<Radial>(table);
    case 5:
      return Build<Radial2>(table);
    case 8:
      return BuildByGrid<K2_Tetrahedral9, K2_Tetrahedral, K2_Tetrahedral33>(
          table, "Unsupported K2_Tetrahedral dimension\n");
    case 10:
      return Build<K2_Tetrahedral5b>(table);
    case 11:
      return Build<K2_Trilinear>(table);
    case 12:
      return Build<K2_Trilinear5b>(table);
    case 13:
      // Only the grid is looked at, so ColorConverter's "k2_radial" builds K2_Radial for both
      // built-in tables, with 3 and with 4 inputs, as both have 17 points.
      return BuildByGrid<K2_Radial9, K2_Radial, K2_Radial33>(table,
                                                             "Unsupported K2_Radial dimension\n");
    case 14:
      return Build<K2_Radial5b>(table);
    case 15:
      return Build<KEY_Tetrahedral>(table);
    case 16:
      // The name allows a single grid size, unlike the by-grid families, so it is checked here
      // before building.
      if (grid != 17) {
        WriteDiagnostic("Unsupported K4_Radial dimension\n");
        return nullptr;
      }
      return Build<K4_Radial>(table);
    case 18:
      if (grid == 9) return Build<Prong9>(table);
      if (grid == 17) return Build<Prong>(table);
      WriteDiagnostic("Unsupported Prong dimension\n");
      return nullptr;
    // Never builds anything: 3 or 4 inputs are answered with "not available", other counts with
    // the dimension message.
    case 20:
      if (dims != 3 && dims != 4) {
        WriteDiagnostic("Unsupported input dimension (" + std::to_string(dims) +
                        ") for fusion interpolators.\n");
        return nullptr;
      }
      NotAvailable(name);
      return nullptr;
    default:
      UnknownWord(name);
      return nullptr;
  }
}

}  // namespace

// Null gives 1, the choice by input count, while an unmatched name, the empty one included, gives
// 0 and ends in the unknown-type message. Words must match exactly.
int InterpolatorIdentifier(const char* name) {
  if (name == nullptr) return 1;
  for (const Word& word : kWords) {
    if (StringsEqual(name, word.text)) return word.identifier;
  }
  return 0;
}

ColorTransformation* CreateInterpolator(const uint8_t* tableBytes, int grid, int inputDims,
                                        int tableParameter, int outputPlanes, const char* name) {
  ColorTable table;
  // Nothing is reported here because load has already written its message.
  if (!table.load(tableBytes, grid, inputDims, tableParameter, outputPlanes)) return nullptr;
  ColorTransformation* transformation = BuildFromTable(table, name);
  // A class whose checks or plane copy failed has said why; it is not handed out.
  if (transformation != nullptr && !transformation->IsOk()) {
    delete transformation;
    transformation = nullptr;
  }
  return transformation;
}

}  // namespace imaging
