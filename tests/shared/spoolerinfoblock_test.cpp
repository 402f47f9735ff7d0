#include "shared/spoolerinfoblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "shared/memory/memory.h"

namespace {

// A record with one text pointer, and the bytes the spooler fills in
// behind it.
struct Record {
  WCHAR* pText;
};

// A spooler call that answers `needed` to the size query and, when the
// block is large enough, one record whose text is `text` placed behind it
// (or, with `outside`, a pointer past the block).
class ScriptedCall {
 public:
  std::vector<WCHAR> text;  // units placed behind the record, as given
  DWORD needed = 0;
  DWORD returned = 1;
  DWORD queryError = ERROR_INSUFFICIENT_BUFFER;
  bool failRead = false;
  bool outside = false;
  std::vector<DWORD> sizes;  // the sizes each call was given

  SpoolerInfoCall Call() {
    return [this](BYTE* block, DWORD size, DWORD* neededOut, DWORD* returnedOut) -> BOOL {
      sizes.push_back(size);
      *neededOut = needed;
      if (block == nullptr) {
        SetLastError(queryError);
        return FALSE;
      }
      if (failRead || size < needed) {
        std::memset(block, 0xEE, size);  // what a failed call may leave behind
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      auto* record = reinterpret_cast<Record*>(block);
      auto* units = reinterpret_cast<WCHAR*>(block + sizeof(Record));
      std::memcpy(units, text.data(), text.size() * sizeof(WCHAR));
      record->pText = outside ? units + (size / sizeof(WCHAR)) : units;
      *returnedOut = returned;
      return TRUE;
    };
  }
  void Fits() { needed = static_cast<DWORD>(sizeof(Record) + text.size() * sizeof(WCHAR)); }
};

TEST(SpoolerInfoBlock, TextsAreTakenOnlyInsideTheBlock) {
  struct Case {
    const char* what;
    std::vector<WCHAR> text;
    bool outside;
    bool found;
  } cases[] = {
      {"terminated inside", {u'a', u'b', 0}, false, true},
      {"runs to the end without a terminator", {u'a', u'b'}, false, false},
      {"points past the block", {u'a', 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCall call;
    call.text = c.text;
    call.outside = c.outside;
    call.Fits();
    SpoolerInfoBlock block(SpoolerBlockHeap::kTracked);
    ASSERT_TRUE(block.Read(call.Call()));
    const Record* record = block.Get<Record>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(block.Text(record->pText) != nullptr, c.found);
    EXPECT_EQ(block.Text(nullptr), nullptr);
    if (c.found) {
      // A text that starts inside a unit is no text of the block.
      const auto* odd = reinterpret_cast<const WCHAR*>(
          reinterpret_cast<const BYTE*>(record->pText) + 1);
      EXPECT_EQ(block.Text(odd), nullptr);
    }
  }
}

TEST(SpoolerInfoBlock, TextListMustEndInsideTheBlock) {
  struct Case {
    const char* what;
    std::vector<WCHAR> list;
    bool found;
  } cases[] = {
      {"two entries and the empty one", {u'a', 0, u'b', u'c', 0, 0}, true},
      {"only the empty entry", {0}, true},
      {"no empty entry at the end", {u'a', 0, u'b', 0}, false},
      {"last entry without a terminator", {u'a', 0, u'b'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCall call;
    call.text = c.list;
    call.Fits();
    SpoolerInfoBlock block(SpoolerBlockHeap::kGlobal);
    ASSERT_TRUE(block.Read(call.Call()));
    const Record* record = block.Get<Record>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(block.TextList(record->pText) != nullptr, c.found);
  }
}

TEST(SpoolerInfoBlock, SizeQueryDecidesWhetherAndHowMuchIsRead) {
  ScriptedCall refused;
  refused.needed = 64;
  refused.queryError = ERROR_INVALID_NAME;
  SpoolerInfoBlock block(SpoolerBlockHeap::kTracked);
  EXPECT_FALSE(block.Read(refused.Call()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_NAME});
  EXPECT_EQ(refused.sizes.size(), 1u) << "no read after a refused size query";
  EXPECT_EQ(block.Release(), nullptr);

  ScriptedCall empty;  // nothing to read
  EXPECT_FALSE(block.Read(empty.Call()));
  EXPECT_EQ(empty.sizes.size(), 1u);

  ScriptedCall large;
  large.text = {u'x', 0};
  large.Fits();
  EXPECT_FALSE(block.Read(large.Call(), SpoolerBlockSize{1, 0, large.needed - 1}));
  EXPECT_EQ(large.sizes.size(), 1u) << "an answer above the limit is not read";

  ScriptedCall doubled;
  doubled.text = {u'x', 0};
  doubled.Fits();
  doubled.returned = 7;
  ASSERT_TRUE(block.Read(doubled.Call(), SpoolerBlockSize{2, 2}));
  ASSERT_EQ(doubled.sizes.size(), 2u);
  EXPECT_EQ(doubled.sizes[1], 2 * doubled.needed + 2);
  EXPECT_EQ(block.Size(), 2 * doubled.needed + 2);
  EXPECT_EQ(block.Count(), 7u);
  // Seven records are returned, but fewer lie inside the block.
  EXPECT_EQ(block.FittingCount<Record>(), block.Size() / sizeof(Record));
}

TEST(SpoolerInfoBlock, FailedReadLeavesAZeroFilledBlockAndTheError) {
  ScriptedCall call;
  call.text = {u'a', 0};
  call.Fits();
  call.failRead = true;
  SpoolerInfoBlock block(SpoolerBlockHeap::kTracked);
  EXPECT_FALSE(block.Read(call.Call()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_FALSE(block.IsRead());
  EXPECT_EQ(block.Get<Record>(), nullptr);
  BYTE* bytes = block.Release();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + call.needed), std::vector<BYTE>(call.needed, 0));
  FreeAndNull(&bytes);
}

}  // namespace
