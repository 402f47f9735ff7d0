/*
 * Exercises CQVCommon against a scripted driver: option reads, standard variables, spool writes,
 * the PDL type, plug-in information and localized strings. DeviceTest links a device object to a
 * signed block and gives the block and the procedure table separate helpers, so the value that
 * comes back names the route taken. LocalizedStringTest swaps the string tables of one loaded
 * module and checks both the text and the cached language, which outlives a call and must be
 * forgotten between cases. The last fixture compares the profiler scopes the object opens. Most
 * tests loop over a table of cases, and many preset their outputs to tell a written value from an
 * untouched one.
 */
#include "core/common/cqvcommon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/cqvcommon_testing.h"
#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/loader/resources.h"
#include "platform/loader/resources_testing.h"
#include "platform/locale/locale_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/support/profilerscene.h"

namespace {

// A device object with its block, whose helper interface is `blockHelper_`.
// The device object's procedure table answers from `tableHelper_`, so a
// test sees which route a read took.
class DeviceTest : public ::testing::Test {
 protected:
  // The block is recognised by its signature, so a test that wants an unknown block changes what
  // pdevOEM points to. Attach puts the procedure table and the sink behind devobj_; TearDown
  // detaches them while the members still exist.
  void SetUp() override {
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pOEMHelp = &blockHelper_;
    tableHelper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = block_.get();
  }
  void TearDown() override { tableHelper_.Detach(devobj_); }

  // Answers 1 for an option read and -1 for none. The buffers are local, so a test that has to see
  // what a failed read leaves behind calls the method itself.
  INT Read(const WCHAR* feature, std::u16string* option = nullptr, BOOL bWrapped = FALSE) {
    WCHAR text[kGPDOptionUnits];
    CHAR scratch[kGPDOptionUnits];
    const INT result =
        common_.IReadConcealUIGPDOptionFromRender(&devobj_, feature, text, scratch, bWrapped);
    if (option != nullptr) *option = text;
    return result;
  }

  // Declared first and so destroyed last, after the helpers and the block it points to.
  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper blockHelper_;
  unidrv::DriverHelper tableHelper_;
  std::unique_ptr<OEMPDEV> block_;
  CQVCommon common_;
};

TEST_F(DeviceTest, OptionReads) {
  blockHelper_.SetOption("QVPJLEncoding", "UTF8");
  blockHelper_.SetOption("QVEmpty", "");
  // The narrow byte 0xE9 has to come back as the single unit U+00E9, which shows that the answer
  // is converted and not merely widened as UTF-8.
  blockHelper_.SetOption("QVAccent", "Qualit\xE9");  // ANSI code page 1252
  struct Case {
    const char16_t* feature;
    INT result;
    std::u16string option;
  };
  const Case cases[] = {
      {u"QVPJLEncoding", 1, u"UTF8"},    {u"QVMissing", -1, u""}, {u"QVEmpty", -1, u""},
      {u"qvpjlencoding", -1, u""},  // feature names are exact
      {u"QVAccent", 1, u"Qualit\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature, c.feature + std::char_traits<char16_t>::length(c.feature)));
    WCHAR option[kGPDOptionUnits];
    CHAR scratch[kGPDOptionUnits];
    // Both buffers start full of 0x55, so an empty option can only come from a terminator the
    // method wrote. With zeroed buffers a failed read that left them alone would pass as well.
    std::memset(option, 0x55, sizeof option);
    std::memset(scratch, 0x55, sizeof scratch);
    EXPECT_EQ(
        common_.IReadConcealUIGPDOptionFromRender(&devobj_, c.feature, option, scratch, FALSE),
        c.result);
    EXPECT_EQ(std::u16string(option), c.option);
    if (c.result == -1) {
      // A failed read empties the narrow scratch buffer as well as the wide result.
      EXPECT_EQ(scratch[0], 0);
    }
    // Filled again, or the second check could be met by what the first call left in the buffer.
    std::memset(option, 0x55, sizeof option);
    EXPECT_EQ(common_.IReadConcealUIGPDOptionFromRenderEX(&devobj_, block_.get(), c.feature, option,
                                                          scratch),
              c.result);
    EXPECT_EQ(std::u16string(option), c.option);
  }
}

TEST_F(DeviceTest, AnAnswerThatFillsTheBufferIsCutAndTerminated) {
  blockHelper_.SetOption("QVLong", "KEYWORD");
  // The helper now answers without a terminator, so the method has to end the text itself.
  blockHelper_.SetUnterminatedAnswers(true);
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  ASSERT_EQ(common_.IReadConcealUIGPDOptionFromRender(&devobj_, u"QVLong", option, scratch, FALSE),
            1);
  // The last place is given to the terminator: index 255 holds 0, which leaves 255 characters,
  // starting with the seven of KEYWORD.
  EXPECT_EQ(scratch[255], 0);
  const std::u16string read(option);
  EXPECT_EQ(read.size(), 255u);
  EXPECT_EQ(read.substr(0, 7), u"KEYWORD");
  ASSERT_EQ(common_.IReadConcealUIGPDOptionFromRenderEX(&devobj_, block_.get(), u"QVLong", option,
                                                        scratch),
            1);
  EXPECT_EQ(std::u16string(option).size(), 255u);
}

TEST_F(DeviceTest, TheBlockIsFoundBehindAWrapperWhateverTheFlagSays) {
  blockHelper_.SetOption("QVPJLEncoding", "UTF8");
  // The wrapper carries its own signature and a pointer to the real block. The reads succeed with
  // the flag TRUE and FALSE alike, so the signature decides and the flag does not.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, block_.get()};
  devobj_.pdevOEM = &wrapper;
  EXPECT_EQ(Read(u"QVPJLEncoding", nullptr, TRUE), 1);
  EXPECT_EQ(Read(u"QVPJLEncoding", nullptr, FALSE), 1);
  EXPECT_EQ(common_.WriteToSpool(&devobj_, "ab", 2, TRUE), 2u);

  // A flag that claims a wrapper does not make the block one.
  devobj_.pdevOEM = block_.get();
  EXPECT_EQ(Read(u"QVPJLEncoding", nullptr, TRUE), 1);
}

TEST_F(DeviceTest, WithoutABlockOrHelperNothingIsRead) {
  blockHelper_.SetOption("QVPJLEncoding", "UTF8");
  tableHelper_.SetOption("QVPJLEncoding", "UTF8");
  // pdevOEM will point at these four bytes alone. The method may read the signature there, but has
  // to stop on the mismatch, since a block's other fields would lie beyond the variable.
  DWORD signature = 0x12345678;
  OEMPDEV_WRAPPER emptyWrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
  struct Case {
    const char* name;
    void* pdevOEM;
    IPrintOemDriverUni* helper;
  };
  const Case cases[] = {
      {"no block", nullptr, &blockHelper_},
      {"foreign signature", &signature, &blockHelper_},
      {"wrapper of nothing", &emptyWrapper, &blockHelper_},
      {"no helper", block_.get(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devobj_.pdevOEM = c.pdevOEM;
    // Each case sets both the pointer and the helper, so nothing carries over from the case
    // before. The last case keeps a valid block and takes away its helper.
    block_->pOEMHelp = c.helper;
    EXPECT_EQ(Read(u"QVPJLEncoding"), -1);
    EXPECT_EQ(common_.WriteToSpool(&devobj_, "x", 1, FALSE), 0u);
  }
  // The refused writes answered 0 and also left no byte in the sink.
  EXPECT_TRUE(sink_.Bytes().empty());
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  EXPECT_EQ(
      common_.IReadConcealUIGPDOptionFromRender(nullptr, u"QVPJLEncoding", option, scratch, FALSE),
      -1);
  EXPECT_EQ(common_.IReadConcealUIGPDOptionFromRenderEX(nullptr, block_.get(), u"QVPJLEncoding",
                                                        option, scratch),
            -1);
  EXPECT_EQ(common_.IReadConcealUIGPDOptionFromRenderEX(&devobj_, nullptr, u"QVPJLEncoding", option,
                                                        scratch),
            -1);
  // Both helpers hold the option, so a count of 0 on each shows that the read gave up before
  // asking. In particular, an option read does not fall back to the procedure table as a standard
  // variable does.
  EXPECT_EQ(blockHelper_.OptionReads(), 0u);
  EXPECT_EQ(tableHelper_.OptionReads(), 0u);
}

TEST_F(DeviceTest, FeatureNamesUpTo255Characters) {
  const std::u16string longest(255, u'F');
  blockHelper_.SetOption(std::string(255, 'F'), "ON");
  // The helper also knows the name of 256 characters, so the failure below comes from the length
  // limit and not from a missing feature.
  blockHelper_.SetOption(std::string(256, 'F'), "ON");
  const char* const keywords[] = {"OFF", "ON"};
  DWORD index = 77;
  EXPECT_EQ(Read(longest.c_str()), 1);
  EXPECT_TRUE(common_.BGetGPDOptionIndex(&devobj_, longest.c_str(), keywords, 2, &index, FALSE));
  // The option ON is the second of the two keywords, hence index 1.
  EXPECT_EQ(index, 1u);

  const std::u16string tooLong(256, u'F');
  index = 77;
  EXPECT_EQ(Read(tooLong.c_str()), -1);
  EXPECT_FALSE(common_.BGetGPDOptionIndex(&devobj_, tooLong.c_str(), keywords, 2, &index, FALSE));
  // A name that is too long fails before the index is touched, so the preset 77 is still there.
  EXPECT_EQ(index, 77u);
}

TEST_F(DeviceTest, OptionIndexComparesExactly) {
  struct Case {
    std::optional<std::string> option;
    BOOL result;
    DWORD index;
  };
  // The whole keyword has to match, with its case: UTF8Subset gives 4 and is not taken for UTF8 at
  // 1, and a trailing space is a mismatch. An option that is present but matches nothing answers
  // FALSE and sets the index to 0, so a caller has to look at the result, because 0 is also the
  // index of the first keyword.
  const Case cases[] = {
      {"UTF8", TRUE, 1},
      {"UTF8Subset", TRUE, 4},
      {"INVALID_QVENCODING", TRUE, 0},
      {"utf8", FALSE, 0},
      {"UTF8 ", FALSE, 0},
      {std::nullopt, FALSE, 77},  // no current option: the index is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option.value_or("<absent>"));
    if (c.option)
      blockHelper_.SetOption("QVPJLEncoding", *c.option);
    else
      blockHelper_.ClearOption("QVPJLEncoding");
    DWORD index = 77;
    EXPECT_EQ(common_.BGetGPDOptionIndex(&devobj_, u"QVPJLEncoding", kPJLEncodingKeywords, 5,
                                         &index, FALSE),
              c.result);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(DeviceTest, JobByJobOverrideAndBornOnDateIgnoreCase) {
  struct Case {
    const char* jobByJob;  // NULL: the feature has no current option
    const char* bornOnDate;
    BOOL expected;
  };
  // One table serves both methods. Case is ignored but length is not: JBJOX and JBJ both fail, so
  // neither a longer nor a shorter text passes for JBJO.
  const Case cases[] = {
      {"JBJO", "QVBOD", TRUE}, {"jbjo", "qvbod", TRUE}, {"JBJOX", "QVBODX", FALSE},
      {"JBJ", "QVBO", FALSE},  {"", "", FALSE},         {nullptr, nullptr, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobByJob == nullptr ? "<absent>" : c.jobByJob);
    // Cleared first, so that the null case really runs without an option and does not see the one
    // set by the case before.
    blockHelper_.ClearOption("QVJobByJobOverride");
    blockHelper_.ClearOption("QVBornOnDate");
    if (c.jobByJob != nullptr) blockHelper_.SetOption("QVJobByJobOverride", c.jobByJob);
    if (c.bornOnDate != nullptr) blockHelper_.SetOption("QVBornOnDate", c.bornOnDate);
    EXPECT_EQ(common_.BIsJobByJobOverride(&devobj_, FALSE), c.expected);
    EXPECT_EQ(common_.BIsBornOnDateEnabled(&devobj_, FALSE), c.expected);
  }
}

// --- The private DEVMODE packed before a read -------------------------------

// A public DEVMODE followed by its driver-extra bytes: Unidrv's own 64
// bytes, then the plug-in's expanded record.  dmDriverExtra announces
// `announcedExtra` bytes; the buffer always holds the whole record.
struct DevmodeArea {
  // The vector starts zeroed and its size does not depend on the argument, which goes into
  // dmDriverExtra alone. A case can therefore announce too little while the memory behind it stays
  // valid.
  explicit DevmodeArea(size_t announcedExtra) : bytes(sizeof(DEVMODEW) + kUnidrvPart + 13984) {
    auto* pub = reinterpret_cast<DEVMODEW*>(bytes.data());
    pub->dmSize = sizeof(DEVMODEW);
    // The field is a WORD. The largest value used here, 64 + 13984 = 14048, fits without being
    // cut.
    pub->dmDriverExtra = static_cast<WORD>(announcedExtra);
    // Three DWORDs head the expanded record: its size at offset 0, the signature at 4 and the
    // version at 8. Packing rewrites the size and the signature, which is how the tests see that
    // it took place.
    StoreRecordDword(Record(), 0, kPrivateDevmodeSizeField);
    StoreRecordDword(Record(), 4, kPrivateDevmodeSignature);
    StoreRecordDword(Record(), 8, kPrivateDevmodeVersion);
  }
  static constexpr size_t kUnidrvPart = 64;
  DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(bytes.data()); }
  BYTE* Record() { return bytes.data() + sizeof(DEVMODEW) + kUnidrvPart; }
  DWORD Signature() { return LoadRecordDword(Record(), 4); }
  std::vector<BYTE> bytes;
};

TEST_F(DeviceTest, TheExpandedRecordIsPackedOnlyWhenTheAreaHoldsAllOfIt) {
  blockHelper_.SetOption("QVPJLEncoding", "UTF8");
  // The announced bytes have to cover Unidrv's part and the record: 64 + 13984 = 14048. One byte
  // less, 14047, and the record is not packed.
  constexpr size_t kWhole = DevmodeArea::kUnidrvPart + 13984;
  struct Case {
    const char* name;
    size_t announcedExtra;
    bool withPublic;
    ptrdiff_t areaShift;  // where pOEMDM points, from the record
    bool packed;
  };
  // The last case moves pOEMDM back by 64 + 1 = 65 bytes from the record, which is one byte before
  // the driver extra and so inside the public DEVMODE.
  const Case cases[] = {
      {"announced area holds the record", kWhole, true, 0, true},
      {"announced one byte short", kWhole - 1, true, 0, false},
      {"nothing announced", 0, true, 0, false},
      {"no public DEVMODE", kWhole, false, 0, false},
      {"private area before the driver extra", kWhole, true,
       -static_cast<ptrdiff_t>(DevmodeArea::kUnidrvPart) - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevmodeArea area(c.announcedExtra);
    // The area lives for one pass of the loop, so both pointers are set again each time, before
    // the read that follows them.
    devobj_.pPublicDM = c.withPublic ? area.Public() : nullptr;
    devobj_.pOEMDM = area.Record() + c.areaShift;
    const std::vector<BYTE> before = area.bytes;
    // The option is read in every case. Packing is a side effect of the read, and leaving it out
    // does not make the read fail.
    EXPECT_EQ(Read(u"QVPJLEncoding"), 1);
    if (c.packed) {
      EXPECT_EQ(area.Signature(), kPackedPrivateDevmodeSignature);
      EXPECT_EQ(LoadRecordDword(area.Record(), 0), kPackedPrivateDevmodeSize);
    } else {
      EXPECT_EQ(area.bytes, before) << "the area is left alone";
    }
  }
}

TEST_F(DeviceTest, ARecordAlreadyPackedAndTheExplicitBlockReadStayAsTheyAre) {
  blockHelper_.SetOption("QVPJLEncoding", "UTF8");
  DevmodeArea area(DevmodeArea::kUnidrvPart + 13984);
  devobj_.pPublicDM = area.Public();
  devobj_.pOEMDM = area.Record();
  WCHAR option[kGPDOptionUnits];
  CHAR scratch[kGPDOptionUnits];
  // The read with an explicit block leaves the record expanded; the read that finds the block
  // through the device object packs it.
  EXPECT_EQ(common_.IReadConcealUIGPDOptionFromRenderEX(&devobj_, block_.get(), u"QVPJLEncoding",
                                                        option, scratch),
            1);
  EXPECT_EQ(area.Signature(), kPrivateDevmodeSignature);
  EXPECT_EQ(Read(u"QVPJLEncoding"), 1);
  ASSERT_EQ(area.Signature(), kPackedPrivateDevmodeSignature);
  const std::vector<BYTE> packed = area.bytes;
  // The second read meets the packed signature and must not pack again, so the whole area is
  // compared byte by byte.
  EXPECT_EQ(Read(u"QVPJLEncoding"), 1);
  EXPECT_EQ(area.bytes, packed);
}

// --- Standard variables -----------------------------------------------------

TEST_F(DeviceTest, StandardVariablesThroughTheHelperOrTheProcedureTable) {
  // The two routes hold different values, so 600 means the block's helper answered and 300 means
  // the procedure table did.
  blockHelper_.SetStandardVariable(SVI_TEXTXRES, 600);
  tableHelper_.SetStandardVariable(SVI_TEXTXRES, 300);
  DWORD value = 0;
  DWORD needed = 0;
  EXPECT_TRUE(common_.BGetStandardVariable(&devobj_, block_.get(), SVI_TEXTXRES, &value,
                                           sizeof value, &needed));
  EXPECT_EQ(value, 600u);
  EXPECT_TRUE(
      common_.BGetStandardVariable(&devobj_, nullptr, SVI_TEXTXRES, &value, sizeof value, &needed));
  EXPECT_EQ(value, 300u);
  // A block without a helper is no failure here: the read goes on to the procedure table and gives
  // 300.
  block_->pOEMHelp = nullptr;
  EXPECT_TRUE(common_.BGetStandardVariable(&devobj_, block_.get(), SVI_TEXTXRES, &value,
                                           sizeof value, &needed));
  EXPECT_EQ(value, 300u);
  // A failed read answers FALSE on either route.
  EXPECT_FALSE(common_.BGetStandardVariable(&devobj_, nullptr, SVI_NUMCOPIES, &value, sizeof value,
                                            &needed));
  block_->pOEMHelp = &blockHelper_;
  EXPECT_FALSE(common_.BGetStandardVariable(&devobj_, block_.get(), SVI_NUMCOPIES, &value,
                                            sizeof value, &needed));
  // Without a procedure table there is nothing to ask.
  devobj_.pDrvProcs = nullptr;
  EXPECT_FALSE(
      common_.BGetStandardVariable(&devobj_, nullptr, SVI_TEXTXRES, &value, sizeof value, &needed));
  // The block and its helper could still answer 600 at this point, so it is the missing device
  // object that makes the read fail.
  EXPECT_FALSE(common_.BGetStandardVariable(nullptr, block_.get(), SVI_TEXTXRES, &value,
                                            sizeof value, &needed));
}

TEST_F(DeviceTest, StandardVariablesByName) {
  blockHelper_.SetStandardVariable(SVI_TEXTXRES, 600);
  blockHelper_.SetStandardVariable(SVI_TEXTYRES, 1200);
  blockHelper_.SetStandardVariable(SVI_NUMCOPIES, 3);
  blockHelper_.SetStandardVariable(SVI_PAPERWIDTH, 4961);
  blockHelper_.SetStandardVariable(SVI_PAPERLENGTH, 7016);
  struct Case {
    const char* name;
    INT value;
  };
  // Names match exactly, with their case and full length, so numofcopies and NumOfCopie give 0. An
  // unknown name and a failed read both answer 0, and a caller cannot tell them apart.
  const Case cases[] = {
      {"TextXRes", 600},         {"TextYRes", 1200}, {"NumOfCopies", 3}, {"PhysPaperWidth", 4961},
      {"PhysPaperLength", 7016}, {"numofcopies", 0}, {"NumOfCopie", 0},  {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common_.IGetStandardVariableByName(&devobj_, block_.get(), c.name), c.value);
  }
  EXPECT_EQ(common_.IGetStandardVariableByName(&devobj_, block_.get(), nullptr), 0);
  // A name of the table whose read fails.
  tableHelper_.SetStandardVariable(SVI_TEXTXRES, 300);
  // With no block the procedure table is asked. It holds the horizontal resolution alone, so
  // NumOfCopies gives 0 although blockHelper_ has a 3 for it.
  EXPECT_EQ(common_.IGetStandardVariableByName(&devobj_, nullptr, "TextXRes"), 300);
  EXPECT_EQ(common_.IGetStandardVariableByName(&devobj_, nullptr, "NumOfCopies"), 0);
}

// --- Spool output -------------------------------------------------------------

TEST_F(DeviceTest, SpoolWritesLandInOrderWithUnidrvsOwn) {
  EXPECT_EQ(common_.WriteToSpool(&devobj_, "\x1B%-12345X", 9, FALSE), 9u);
  char unidrv[] = "<unidrv>";
  // A write through the procedure table, as Unidrv makes it, placed between two writes of the
  // plug-in. Output that was held back on either side would show up as a wrong order.
  EXPECT_EQ(devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, unidrv, 8), 8u);
  EXPECT_TRUE(common_.WriteStringToSpool(&devobj_, "@PJL\n", FALSE));
  // The length is passed along, so a zero byte goes out like any other. The sink ends with 9 + 8 +
  // 5 + 2 = 24 bytes from four writes.
  EXPECT_EQ(common_.WriteToSpool(&devobj_, "\0\x01", 2, FALSE), 2u);
  const std::vector<std::uint8_t> expected = {0x1B, '%', '-', '1', '2', '3',  '4', '5',
                                              'X',  '<', 'u', 'n', 'i', 'd',  'r', 'v',
                                              '>',  '@', 'P', 'J', 'L', '\n', 0,   1};
  EXPECT_EQ(sink_.Bytes(), expected);
  EXPECT_EQ(sink_.WriteCount(), 4u);
}

TEST_F(DeviceTest, ASpoolWriteAnswersWhatWentOut) {
  sink_.FailNextWrites(1);
  EXPECT_EQ(common_.WriteToSpool(&devobj_, "abc", 3, FALSE), 0u);
  sink_.FailNextWrites(1);
  EXPECT_FALSE(common_.WriteStringToSpool(&devobj_, "abc", FALSE));
  // The injected failure was used up by the call before. The empty string and the null pointer
  // answer FALSE on their own account, so FALSE does not always mean that the spooler refused a
  // write.
  EXPECT_FALSE(common_.WriteStringToSpool(&devobj_, "", FALSE));
  EXPECT_FALSE(common_.WriteStringToSpool(&devobj_, nullptr, FALSE));
  EXPECT_TRUE(sink_.Bytes().empty());
}

// --- PDL type --------------------------------------------------------------------

TEST_F(DeviceTest, PDLTypeFromTheGPD) {
  struct Case {
    const char* option;  // NULL: no current option
    BOOL result;
    DWORD pdl;
  };
  // INVALID_PDL is a keyword like the others and succeeds with 0. A text that matches no keyword
  // leaves the preset 77 in place, unlike BGetGPDOptionIndex, which sets the index to 0 in that
  // case.
  const Case cases[] = {
      {"PDL_PCL6", TRUE, 2},   {"INVALID_PDL", TRUE, 0}, {"PDL_QVGL2", TRUE, 5},
      {"pdl_pcl6", FALSE, 77}, {"PDL_PCL7", FALSE, 77},  {nullptr, FALSE, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option == nullptr ? "<absent>" : c.option);
    blockHelper_.ClearOption("QVPDLType");
    if (c.option != nullptr) blockHelper_.SetOption("QVPDLType", c.option);
    DWORD pdl = 77;
    // With a null printer handle the answer has to come from the option of the device object.
    EXPECT_EQ(common_.GetPDLType(nullptr, &pdl, &devobj_), c.result);
    EXPECT_EQ(pdl, c.pdl);
  }
  DWORD pdl = 77;
  EXPECT_FALSE(common_.GetPDLType(nullptr, &pdl, nullptr));
  EXPECT_EQ(pdl, 77u);
  EXPECT_FALSE(common_.GetPDLType(nullptr, nullptr, &devobj_));
}

TEST_F(DeviceTest, PDLTypeFromThePrinterDataFirst) {
  // DeviceTest does not reset the spooler itself, so this test does so at both ends.
  spooler_testing::Reset();
  spooler_testing::PrinterDef p;
  p.name = u"QV Printer";
  spooler_testing::AddPrinter(p);
  // OpenPrinterW takes a pointer to mutable text, so the name is passed from a copy of its own.
  std::u16string name = p.name;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  blockHelper_.SetOption("QVPDLType", "PDL_PCL6");

  // Without the value the GPD answers.
  DWORD pdl = 77;
  EXPECT_TRUE(common_.GetPDLType(printer, &pdl, &devobj_));
  EXPECT_EQ(pdl, 2u);
  // The printer's value wins, answered as it is stored.
  spooler_testing::SetPrinterData(p.name, u"PrinterDriverData", u"QVPDLType", typedvalue::Dword(9));
  EXPECT_TRUE(common_.GetPDLType(printer, &pdl, &devobj_));
  EXPECT_EQ(pdl, 9u);
  // The device object is needed for the fallback alone; with the printer's value at hand it may be
  // null.
  EXPECT_TRUE(common_.GetPDLType(printer, &pdl, nullptr));
  EXPECT_EQ(pdl, 9u);
  // A value that cannot be read hands over to the GPD.
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinterData, ERROR_ACCESS_DENIED});
  EXPECT_TRUE(common_.GetPDLType(printer, &pdl, &devobj_));
  EXPECT_EQ(pdl, 2u);
  // The injected failure still holds for the next call, and without a device object there is no
  // fallback, so the call fails and 77 stays.
  pdl = 77;
  EXPECT_FALSE(common_.GetPDLType(printer, &pdl, nullptr));
  EXPECT_EQ(pdl, 77u);
  ClosePrinter(printer);
  spooler_testing::Reset();
}

// --- Plug-in information --------------------------------------------------------

TEST(OEMGetInfo, AnswersEachQuestion) {
  struct Case {
    DWORD mode;
    BOOL renderSide;
    BOOL result;
    DWORD answer;  // when the result is TRUE
  };
  // The side matters for the requested helper interfaces alone: the render side answers TRUE with
  // 0 and the other side answers FALSE. The version is the same on both.
  const Case cases[] = {
      {OEMGI_GETSIGNATURE, TRUE, TRUE, 0x51565549},  // 'QVUI'
      {OEMGI_GETINTERFACEVERSION, TRUE, TRUE, 0x10000},
      {OEMGI_GETVERSION, TRUE, TRUE, 0x10019},
      {OEMGI_GETVERSION, FALSE, TRUE, 0x10019},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, TRUE, TRUE, 0},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, FALSE, FALSE, 0},
      {OEMGI_GETPUBLISHERINFO, TRUE, FALSE, 0},
      {99, TRUE, FALSE, 0},
  };
  CQVCommon common;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The pattern differs from every expected answer, so the answer 0 for the helper interfaces is
    // seen to be written and not just left over.
    DWORD buffer = 0xEEEEEEEE;
    DWORD needed = 0;
    EXPECT_EQ(common.OEMGetInfo(c.mode, &buffer, sizeof buffer, &needed, c.renderSide), c.result);
    // The needed size is set to 4 for every question, also for one that is refused.
    EXPECT_EQ(needed, 4u);
    if (c.result) {
      EXPECT_EQ(buffer, c.answer);
    }
  }
}

TEST(OEMGetInfo, ShortOrMissingBuffers) {
  CQVCommon common;
  DWORD buffer = 0xEEEEEEEE;
  DWORD needed = 0;
  // The last error is cleared first, because the two kinds of failure differ in it. A buffer of 3
  // bytes only reports the 4 that are needed and leaves the error at 0, while a missing buffer or
  // a missing size pointer sets ERROR_INVALID_DATA.
  SetLastError(0);
  EXPECT_FALSE(common.OEMGetInfo(OEMGI_GETVERSION, &buffer, 3, &needed, TRUE));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(buffer, 0xEEEEEEEEu);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(common.OEMGetInfo(OEMGI_GETVERSION, nullptr, 4, &needed, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // Cleared again, or the check below would be met by the error of the call before.
  SetLastError(0);
  EXPECT_FALSE(common.OEMGetInfo(OEMGI_GETVERSION, &buffer, 4, nullptr, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// --- Localized strings ------------------------------------------------------------

const std::u16string kStringComponent =
    u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKST507.DLL";

// Holds one reference to the string module for the length of a test. The cached language belongs
// to no object and would carry over from test to test, so it is forgotten both before and after
// each.
class LocalizedStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_testing::Reset();
    resources_testing::Reset();
    locale_testing::Reset();
    cqvcommon_testing::ForgetCachedUILanguage();
    loader_testing::RegisterModule(kStringComponent, {});
    module_ = LoadLibraryW(kStringComponent.c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    resources_testing::Reset();
    loader_testing::Reset();
    locale_testing::Reset();
    cqvcommon_testing::ForgetCachedUILanguage();
  }
  // Changing the setting is not enough: a language cached earlier would still be used, so the
  // cache is dropped with it.
  void UseUILanguage(LANGID language) {
    locale_testing::SetUserDefaultUILanguage(language);
    cqvcommon_testing::ForgetCachedUILanguage();
  }
  HMODULE module_ = nullptr;
};

using resources_testing::Resource;
using resources_testing::StringTableBlock;

// Strings 0 to 2 of block 1 in one language, and string 16 of block 2.
std::vector<Resource> Table(WORD language, const std::u16string& word) {
  // For the word Print this gives string 1 as Print (5 units), string 2 as Print Print (11) and
  // string 16 as Print16 (7). Blocks hold 16 strings each, so string 16 is the first of the second
  // block.
  return {StringTableBlock(0, language, {u"", word, word + u" " + word}),
          StringTableBlock(16, language, {word + u"16"})};
}

// The first list is taken by value, so the caller's table stays usable for other cases. The order
// is kept, and it matters, since the fallback takes the first language that matches.
std::vector<Resource> Join(std::vector<Resource> a, const std::vector<Resource>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LocalizedStringTest, TheLanguageOfTheUserInterfaceOrAFallback) {
  const std::vector<Resource> english = Table(1033, u"Print");
  const std::vector<Resource> french = Table(1036, u"Imprimer");
  const std::vector<Resource> german = Table(1031, u"Drucken");
  const std::vector<Resource> british = Table(2057, u"Print");
  struct Case {
    const char* name;
    LANGID ui;
    std::vector<Resource> table;
    UINT id;
    INT result;
    std::u16string text;
    LANGID cached;
  };
  // The primary language is the low ten bits of the id. 0x0C0C gives 0x0C, the same as French 1036
  // (0x040C), and 0x0C07 gives 7, the same as German 1031 (0x0407) and 2055 (0x0807). When nothing
  // matches, 1033 is asked for and stays cached even if that load fails too. Where only the block
  // is missing, the user's own language stays cached.
  const std::vector<Case> cases = {
      {"exact language", 1033, Join(english, french), 1, 5, u"Print", 1033},
      {"exact second language", 1036, Join(english, french), 1, 8, u"Imprimer", 1036},
      {"same primary language", 0x0C0C, Join(english, french), 1, 8, u"Imprimer", 1036},
      {"same primary language listed first", 0x0C0C, Join(french, english), 2, 17,
       u"Imprimer Imprimer", 1036},
      {"no match: English", 0x0C0C, Join(german, english), 16, 7, u"Print16", 1033},
      {"no match and no English", 0x0C0C, german, 1, 0, u"", 1033},
      // Only the user's own primary language counts, never a language that
      // matches the fallback.
      {"no match, British English only", 0x0C0C, Join(german, british), 1, 0, u"", 1033},
      {"first of several matching", 0x0C07, Join(german, Table(2055, u"Drucken CH")), 1, 7,
       u"Drucken", 1031},
      {"empty string", 1033, english, 0, 0, u"", 1033},
      {"string not in the block", 1033, english, 5, 0, u"", 1033},
      // A missing block is not a missing language: no fallback.
      {"block not in the table", 0x0C0C, french, 40, 0, u"", 0x0C0C},
      {"no resources", 0x0C0C, {}, 1, 0, u"", 0x0C0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run for each case, since a case can leave a fallback language in the cache.
    UseUILanguage(c.ui);
    resources_testing::SetResources(kStringComponent, c.table);
    WCHAR buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, c.id, buffer, 64), c.result);
    if (c.result != 0) {
      EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_EQ(GetCachedUILanguage(), c.cached);
  }
}

TEST_F(LocalizedStringTest, TheFallbackWalksOnlyTheStringTablesFirstName) {
  struct Case {
    const char* name;
    std::vector<Resource> table;
    std::u16string text;
    LANGID cached;
  };
  // String 16 lies in block 2, but the fallback language is picked from the first name listed, so
  // a language can be passed over although the wanted block has it. The entry named rt_string has
  // no data: it lends only its language, and the text still comes from block 2.
  const std::vector<Case> cases = {
      // Block 1 has no French; block 2 has, but only the first name is
      // looked at.
      {"first name decides",
       {StringTableBlock(0, 1031, {u"a"}), StringTableBlock(16, 1036, {u"Imprimer"}),
        StringTableBlock(16, 1033, {u"Print"})},
       u"Print",
       1033},
      // A type named "RT_STRING" (any case) is a string table too; named
      // types come first.
      {"named string type",
       {StringTableBlock(0, 1031, {u"a"}), StringTableBlock(16, 1036, {u"Imprimer"}),
        Resource{u"rt_string", WORD{1}, 1036, {}}},
       u"Imprimer",
       1036},
      // Other types are not looked at.
      {"other types",
       {Resource{u"OTHER", WORD{1}, 1036, {}}, Resource{WORD{16}, WORD{1}, 1036, {}},
        StringTableBlock(0, 1031, {u"a"}), StringTableBlock(16, 1033, {u"Print"}),
        StringTableBlock(16, 1036, {u"Imprimer"})},
       u"Print",
       1033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseUILanguage(0x0C0C);
    resources_testing::SetResources(kStringComponent, c.table);
    WCHAR buffer[64] = {};
    EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 16, buffer, 64),
              static_cast<INT>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(GetCachedUILanguage(), c.cached);
  }
}

TEST_F(LocalizedStringTest, TheFallbackLanguageStaysCached) {
  // The cache is not forgotten again in this test, since what each load leaves in it is the input
  // of the next.
  UseUILanguage(0x0C0C);
  resources_testing::SetResources(kStringComponent, Table(1031, u"Drucken"));
  WCHAR buffer[64];
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, buffer, 64), 0);
  EXPECT_EQ(GetCachedUILanguage(), 1033);
  // The next table has French, but English is now asked for first.
  resources_testing::SetResources(kStringComponent,
                                  Join(Table(1036, u"Imprimer"), Table(1033, u"Print")));
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, buffer, 64), 5);
  EXPECT_EQ(std::u16string(buffer), u"Print");
  // A table without English chooses again, from the user interface's own
  // language.
  resources_testing::SetResources(kStringComponent, Table(1036, u"Imprimer"));
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, buffer, 64), 8);
  EXPECT_EQ(GetCachedUILanguage(), 1036);
}

TEST_F(LocalizedStringTest, TheCountBoundsTheCopy) {
  resources_testing::SetResources(kStringComponent, Table(1033, u"Print"));
  struct Case {
    INT count;
    INT result;
    std::u16string text;
  };
  // The count includes the terminator: 5 leaves room for Prin, and 1 for the terminator alone. The
  // result is the full length of the string, 5, even when the copy is cut, so it does not tell how
  // many units are in the buffer.
  const Case cases[] = {
      {64, 5, u"Print"}, {6, 5, u"Print"}, {5, 5, u"Prin"}, {3, 5, u"Pr"}, {1, 5, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Exactly `count` units: the sanitizer sees any write beyond.
    std::vector<WCHAR> exact(c.count, 0x5555);
    EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, exact.data(), c.count), c.result);
    EXPECT_EQ(std::u16string(exact.data()), c.text);
  }
  WCHAR untouched[2] = {0x5555, 0x5555};
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, untouched, 0), 0);
  EXPECT_EQ(untouched[0], 0x5555) << "a count of 0 copies nothing";
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, nullptr, 64), 0);
  EXPECT_EQ(CQVCommon::LoadLocalizedString(nullptr, 1, untouched, 2), 0);
  // String ids are 16-bit: a larger one names no block.
  resources_testing::SetResources(kStringComponent, {StringTableBlock(1, 1033, {u"", u"Print"})});
  WCHAR buffer[8] = {};
  // The block number is 0x100001 / 16 + 1 = 0x10001. Cut to 16 bits that would be block 1, and the
  // low four bits of the id pick slot 1, so an unchecked id would find Print here.
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 0x100001, buffer, 8), 0);
  EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, 1, buffer, 8), 5);
}

TEST_F(LocalizedStringTest, ACraftedBlockIsReadOnlyWithinItsSize) {
  // Each string is a 16-bit length followed by its units. A takes bytes 0 to 3; Bc has its length
  // at bytes 4 and 5 and its text at 6 to 9. A cut at 10 therefore keeps Bc whole, a cut at 9
  // splits its last unit and a cut at 5 splits its length. To reach a string the lengths before it
  // have to be walked, so a false length spoils the later strings too.
  const std::vector<BYTE> full = resources_testing::StringBlock({u"A", u"Bc"});
  struct Case {
    const char* name;
    std::vector<BYTE> block;
    UINT id;
    INT result;
  };
  const std::vector<Case> cases = {
      {"whole block", full, 1, 2},
      {"cut inside the string", std::vector<BYTE>(full.begin(), full.begin() + 9), 1, 0},
      {"cut after the string", std::vector<BYTE>(full.begin(), full.begin() + 10), 1, 2},
      {"cut inside a length", std::vector<BYTE>(full.begin(), full.begin() + 5), 1, 0},
      {"cut before a later string", std::vector<BYTE>(full.begin(), full.begin() + 10), 2, 0},
      {"a length past the end", {0xFF, 0xFF, 'A', 0}, 0, 0},
      {"skipping past the end", {0xFF, 0xFF, 'A', 0, 1, 0, 'B', 0}, 1, 0},
      {"one byte", {1}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Type 6 is RT_STRING and name 1 is the first block. The resource is built by hand, so that
    // its size is exactly that of the crafted bytes.
    resources_testing::SetResources(kStringComponent, {Resource{WORD{6}, WORD{1}, 1033, c.block}});
    WCHAR buffer[64] = {};
    EXPECT_EQ(CQVCommon::LoadLocalizedString(module_, c.id, buffer, 64), c.result);
  }
}

TEST_F(LocalizedStringTest, TheStringResourceComponentOfTheObject) {
  const std::u16string longText(300, u'x');
  resources_testing::SetResources(kStringComponent,
                                  {StringTableBlock(0, 1033, {u"", u"Print", longText})});
  WCHAR buffer[kStringResourceUnits];
  {
    CQVCommon common;
    EXPECT_FALSE(common.LoadStringResource(1, buffer)) << "no component loaded";
    // TRUE hands the reference from LoadLibraryW over to the object, which then has to free it.
    common.SetStringResourceLibrary(LoadLibraryW(kStringComponent.c_str()), TRUE);
    EXPECT_TRUE(common.LoadStringResource(1, buffer));
    EXPECT_EQ(std::u16string(buffer), u"Print");
    EXPECT_TRUE(common.LoadStringResource(2, buffer));
    // LoadStringResource takes no count, so the buffer must have kStringResourceUnits units. The
    // string of 300 units is cut to 255 and still counts as loaded.
    EXPECT_EQ(std::u16string(buffer), longText.substr(0, 255));
    // String 0 is empty, and an empty string answers FALSE just as a missing one does.
    EXPECT_FALSE(common.LoadStringResource(0, buffer));
    // One reference is held by the fixture's module_ and one by the object.
    EXPECT_EQ(loader_testing::Stats(u"QVKST507.DLL").references, 2u);
  }
  EXPECT_EQ(loader_testing::Stats(u"QVKST507.DLL").references, 1u)
      << "an owned component is freed with the object";
  {
    CQVCommon common;
    // FALSE lends the module: the reference stays with the fixture, which frees it in TearDown.
    common.SetStringResourceLibrary(module_, FALSE);
    EXPECT_TRUE(common.LoadStringResource(1, buffer));
  }
  EXPECT_EQ(loader_testing::Stats(u"QVKST507.DLL").references, 1u)
      << "a borrowed component stays loaded";
  {
    CQVCommon common;
    common.SetStringResourceLibrary(LoadLibraryW(kStringComponent.c_str()), TRUE);
    // With this load three references have been taken, counting the fixture's. Setting the new
    // library frees the one it replaces, which leaves two.
    common.SetStringResourceLibrary(LoadLibraryW(kStringComponent.c_str()), TRUE);
    EXPECT_EQ(loader_testing::Stats(u"QVKST507.DLL").references, 2u)
        << "the component replaced was freed";
  }
  EXPECT_EQ(loader_testing::Stats(u"QVKST507.DLL").references, 1u);
}

// The scopes of the services object, as the profiler library receives them.
class CQVCommonTraceTest : public testsupport::ProfilerScene {
 protected:
  // The logging library is put in place before a test builds its CQVCommon, so that the scope of
  // the constructor is recorded too.
  void SetUp() override {
    ProfilerScene::SetUp();
    InSpooler();
    Install("logging", testsupport::kSpoolerFolder);
  }
  // Gives the texts of the begin events in the order they were recorded, so nested scopes would
  // follow the one that holds them.
  static std::vector<std::string> Scopes() {
    std::vector<std::string> texts;
    for (const ProfilerEvent& e : EventsOf(ProfilerCall::ProfileScopeBegin))
      texts.push_back(e.text);
    return texts;
  }
};

TEST_F(CQVCommonTraceTest, ScopesOfTheObjectAndItsOptionReads) {
  // This helper is not attached to the device object, which has no procedure table here. The
  // option reads need only the helper in the block.
  unidrv::DriverHelper helper;
  helper.SetOption("QVPJLEncoding", "UTF8");
  auto block = std::make_unique<OEMPDEV>();
  block->dwSignature = OEMPDEV_SIGNATURE;
  block->pOEMHelp = &helper;
  DEVOBJ devobj{};
  devobj.pdevOEM = block.get();
  {
    CQVCommon common;
    WCHAR option[kGPDOptionUnits];
    CHAR scratch[kGPDOptionUnits];
    common.IReadConcealUIGPDOptionFromRender(&devobj, u"QVPJLEncoding", option, scratch, FALSE);
    common.IReadConcealUIGPDOptionFromRenderEX(&devobj, block.get(), u"QVPJLEncoding", option,
                                               scratch);
  }
  // The object has left its block by now, so the scope of its destructor is in the list. The plain
  // read adds one entry and not a second one for the EX method, whose text alone carries the
  // feature name.
  EXPECT_EQ(Scopes(), (std::vector<std::string>{
                          "CQVCommon::CQVCommon()",
                          "CQVCommon::IReadConcealUIGPDOptionFromRender()",
                          "CQVCommon::IReadConcealUIGPDOptionFromRenderEX(,,QVPJLEncoding,)",
                          "CQVCommon::~CQVCommon()",
                      }));
}

}  // namespace
