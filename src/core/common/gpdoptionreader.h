// Questions about the current options of GPD features, as the enable path
// asks them: whether a feature has a current option, whether that option is
// a given keyword (compared without regard to ASCII case), and the option
// itself.  Every read goes through the services object's render-side read
// of the device object's real block.
#pragma once

#include "core/common/cqvcommon.h"
#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

// The one comparison of a GPD option with a keyword: the ASCII letters
// without regard to case, every other unit exactly.  Every reader of an
// option keyword compares through it.
bool IsGpdKeyword(const WCHAR* option, const WCHAR* keyword);
// The option says the feature is not there ("NOTINSTALLED" or "FALSE").
bool IsNotInstalledKeyword(const WCHAR* option);

// One keyword of a feature and the value it stands for.
struct GpdKeywordValue {
  const WCHAR* keyword;
  LONG value;
};

class GpdOptionReader {
 public:
  GpdOptionReader(CQVCommon& common, PDEVOBJ pdevobj, BOOL bWrapped = FALSE)
      : common_(common), pdevobj_(pdevobj), wrapped_(bWrapped) {}

  // The current option of `feature` in `option` (WCHAR[kGPDOptionUnits]);
  // FALSE, with `option` empty, when the feature has none.
  BOOL Read(const WCHAR* feature, WCHAR* option);
  // The feature has a current option.
  BOOL Present(const WCHAR* feature);
  // The feature's current option is `keyword`, without regard to case; an
  // absent feature never is.
  BOOL Is(const WCHAR* feature, const WCHAR* keyword);
  // The feature is absent or its option says it is not there.
  BOOL NotInstalled(const WCHAR* feature);
  // The value that `table` gives the feature's option (compared without
  // regard to case), `other` for an option outside it; FALSE, *value
  // untouched, when the feature has none.
  BOOL ReadMapped(const WCHAR* feature, const GpdKeywordValue* table, size_t count, LONG other,
                  LONG* value);

 private:
  CQVCommon& common_;
  PDEVOBJ pdevobj_;
  BOOL wrapped_;
};
