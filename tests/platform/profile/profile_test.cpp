/*
 * Checks reading and writing of Windows ini files through GetPrivateProfileStringW and
 * WritePrivateProfileStringA, with the files kept in a temporary Windows folder tree. The fixture
 * writes components.ini before a test, and its two read helpers pass a buffer pre-filled with a
 * marker, so untouched units can be told from written ones. The write tests store through the API
 * and then mostly compare the raw bytes of the file, so spelling, line ends, blank lines and
 * encoding count as much as the values. The Windows folder setting is held outside the fixture,
 * which is why it is reset on both sides of a test.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kIni[] = u"C:\\Drivers\\components.ini";

// Binary mode keeps the line ends and the non-ASCII bytes as they are on disk. A file that cannot
// be opened gives an empty string without a failure here; the tests then fail later, on sections
// that are not found.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/profile/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysinfo_testing::Reset();
    std::filesystem::create_directories(root_.Host(u"C:\\Drivers"));
    root_.WriteFile(kIni, Fixture("components.ini"));
  }
  void TearDown() override { sysinfo_testing::Reset(); }

  // The answer and the text of one read, with a buffer of `size` units.
  std::pair<DWORD, std::u16string> Read(const char16_t* section, const char16_t* key,
                                        const char16_t* fallback, DWORD size,
                                        const char16_t* file = kIni) {
    // The 8 extra units keep the '#' marker behind the size passed on. If a call left the buffer
    // alone, the text would come back as a run of '#' and not as an empty string that looks right.
    std::u16string buffer(size + 8, u'#');
    const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
    // Building the string from c_str() stops at the first terminator, which suits a single value
    // but would cut a list after its first name; ReadList is for those.
    return {n, std::u16string(buffer.c_str())};
  }

  // A whole list answer: every unit up to the answer plus the final terminator.
  std::u16string ReadList(const char16_t* section, DWORD size, DWORD* answer) {
    std::u16string buffer(size + 8, u'#');
    *answer = GetPrivateProfileStringW(section, nullptr, u"unused", buffer.data(), size, kIni);
    // Cut by size, not at a terminator, so the zeros between the names survive. With a list
    // shorter than size the tail still holds '#'.
    return buffer.substr(0, size);
  }

  // GoogleTest makes a new fixture object for each test, so this root is made anew as well, before
  // SetUp runs.
  testsupport::TempWindowsRoot root_;
};

// One row per reading rule: names match in any case, a semicolon behind a value belongs to the
// value, a key without "=" has an empty value, and a fallback loses its trailing blanks ("dflt
// \t" gives "dflt"). A null fallback stands for the empty text.
TEST_F(ProfileTest, ValuesAsWindowsReadsThem) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    const char16_t* text;
    DWORD lastError;
  } cases[] = {
      {u"ComponentFiles", u"Component_F_C", u"d", u"QVK6R507.DLL", ERROR_SUCCESS},
      {u"COMPONENTFILES", u"COMPONENT_R_B", u"d", u"QVKST507.DLL", ERROR_SUCCESS},
      {u"ComponentFiles", u"Component_R_A", u"d", u"  QVKUR507.DLL  ", ERROR_SUCCESS},
      {u"ComponentFiles", u"Component_F_E", u"d", u"QVKEV507.DLL", ERROR_SUCCESS},
      {u"ComponentFiles", u"Component_R_D", u"d", u"QVKST507.DLL ; kept", ERROR_SUCCESS},
      {u"ComponentFiles", u"Quote", u"d", u"\"unbalanced", ERROR_SUCCESS},
      {u"ComponentFiles", u"NoEquals", u"d", u"", ERROR_SUCCESS},
      {u"other section", u"KEY", u"d", u"value", ERROR_SUCCESS},
      // Comments are no keys; keys before the first section belong to none.
      {u"ComponentFiles", u"Component_F_B", u"QVKPP507.DLL", u"QVKPP507.DLL", ERROR_FILE_NOT_FOUND},
      {u"ComponentFiles", u";Component_F_B", u"dflt", u"dflt", ERROR_FILE_NOT_FOUND},
      {u"", u"orphan", u"dflt", u"dflt", ERROR_FILE_NOT_FOUND},
      {u"Missing", u"Component_F_C", u"dflt  \t", u"dflt", ERROR_FILE_NOT_FOUND},
      {u"ComponentFiles", u"Missing", nullptr, u"", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // A leftover error is planted first. The successful rows expect ERROR_SUCCESS, so a read has
    // to clear the last error itself and may not merely leave it alone.
    SetLastError(ERROR_INVALID_DATA);
    const auto [n, text] = Read(c.section, c.key, c.fallback, 64);
    EXPECT_EQ(text, c.text) << wstr::ToAscii(c.key);
    // The answer counts the units of the text without its terminator.
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(GetLastError(), c.lastError);
  }
}

// The fixture data holds this key more than once, and the first one must win. The lower-case
// spelling also shows that the search for equal keys ignores case.
TEST_F(ProfileTest, FirstOfEqualKeysCounts) {
  EXPECT_EQ(Read(u"ComponentFiles", u"component_r_d", u"", 64).second, u"QVKST507.DLL ; kept");
}

// A component name is read into 30 units; an answer of 29 means it was cut.
TEST_F(ProfileTest, CutValuesAnswerSizeMinusOne) {
  struct Case {
    const char16_t* key;
    DWORD size;
    DWORD answer;
    const char16_t* text;
  } cases[] = {
      {u"TooLong", 30, 29, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
      {u"TooLong", 10, 9, u"ABCDEFGHI"},
      {u"TooLong", 1, 0, u""},
      {u"Component_F_C", 13, 12, u"QVK6R507.DLL"},  // fits exactly
      {u"Component_F_C", 12, 11, u"QVK6R507.DL"},
      {u"Missing", 5, 4, u"QVKP"},  // the default is cut the same way
  };
  // The answer is the smaller of the text length and size - 1. "QVK6R507.DLL" has 12 units: size
  // 13 answers 12 with the whole name, size 12 answers 11 with the last letter gone. An answer of
  // size - 1 therefore means "cut or an exact fit", and a caller cannot tell the two apart from
  // the number alone.
  for (const Case& c : cases) {
    const auto [n, text] = Read(u"ComponentFiles", c.key, u"QVKPP507.DLL", c.size);
    EXPECT_EQ(n, c.answer) << c.size;
    EXPECT_EQ(text, c.text) << c.size;
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was. A null
  // buffer answers 0 whatever size is claimed.
  WCHAR untouched[4] = u"abc";
  EXPECT_EQ(GetPrivateProfileStringW(u"ComponentFiles", u"TooLong", u"", untouched, 0, kIni), 0u);
  EXPECT_EQ(untouched[0], u'a');
  EXPECT_EQ(GetPrivateProfileStringW(u"ComponentFiles", u"TooLong", u"", nullptr, 30, kIni), 0u);
}

TEST_F(ProfileTest, SectionAndKeyLists) {
  DWORD n = 0;
  // A null section asks for the section names. The list takes 14 + 1 units for the first name, 13
  // + 1 for the second and 1 for the final terminator, 30 in all; the answer leaves out only the
  // last one, hence 29.
  const std::u16string sections = ReadList(nullptr, 64, &n);
  // The explicit length is needed because the constructor from a plain pointer would stop at the
  // zero behind the first name.
  const std::u16string expected(u"ComponentFiles\0Other Section\0\0", 30);
  EXPECT_EQ(n, 29u);
  EXPECT_EQ(sections.substr(0, 30), expected);

  std::u16string buffer(64, u'#');
  // A null key asks for the key names of one section. "key" and its terminator make the answer 4;
  // the final terminator is not counted.
  n = GetPrivateProfileStringW(u"other SECTION", nullptr, u"", buffer.data(), 64, kIni);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(buffer.substr(0, 5), std::u16string(u"key\0\0", 5));

  // An empty name would end the list early: it is left out.
  root_.WriteFile(u"C:\\Drivers\\empty.ini", "[]\r\n=x\r\n[S]\r\n=x\r\nb=1\r\n");
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), 64, u"C:\\Drivers\\empty.ini");
  // The buffer is reused, so units of earlier answers may lie behind the new list. Comparing n + 1
  // units leaves them out and also pins n to 2, as any other answer would change the length.
  EXPECT_EQ(buffer.substr(0, n + 1), std::u16string(u"S\0\0", 3));
  n = GetPrivateProfileStringW(u"S", nullptr, u"", buffer.data(), 64, u"C:\\Drivers\\empty.ini");
  EXPECT_EQ(buffer.substr(0, n + 1), std::u16string(u"b\0\0", 3));

  // An unknown section gives an empty list, which still ends in two terminators for callers that
  // walk it name by name.
  n = GetPrivateProfileStringW(u"No such section", nullptr, u"", buffer.data(), 64, kIni);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer.substr(0, 2), std::u16string(u"\0\0", 2));
}

TEST_F(ProfileTest, CutListsEndInTwoTerminators) {
  struct Case {
    DWORD size;
    DWORD answer;
    std::u16string units;
  } cases[] = {
      {30, 29, std::u16string(u"ComponentFiles\0Other Section\0\0", 30)},  // fits exactly
      {29, 27, std::u16string(u"ComponentFiles\0Other Sectio\0\0", 29)},
      {17, 15, std::u16string(u"ComponentFiles\0\0\0", 17)},
      {5, 3, std::u16string(u"Com\0\0", 5)},
      {2, 0, std::u16string(u"\0\0", 2)},
      {1, 0, std::u16string(u"\0", 1)},
  };
  // A cut list answers size - 2, since two units go to the closing terminators. Size 29 keeps 27
  // units and loses the "n" of "Section". Size 17 keeps 15, which is the first name with its own
  // terminator, so three zeros stand in a row. Size 1 has room for a single zero.
  for (const Case& c : cases) {
    DWORD n = 0;
    const std::u16string list = ReadList(nullptr, c.size, &n);
    EXPECT_EQ(n, c.answer) << c.size;
    EXPECT_EQ(list, c.units) << c.size;
  }
}

TEST_F(ProfileTest, MissingFileAnswersTheDefault) {
  SetLastError(0);
  const auto [n, text] = Read(u"S", u"K", u"fallback", 64, u"C:\\Drivers\\absent.ini");
  EXPECT_EQ(text, u"fallback");
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Unknown drive, a path out of its drive, no file name.
  EXPECT_EQ(Read(u"S", u"K", u"d", 64, u"Q:\\x.ini").second, u"d");
  // The path climbs above the root of its drive, and the read answers the default, as it does for
  // a file that is not there.
  EXPECT_EQ(Read(u"S", u"K", u"d", 64, u"C:\\..\\..\\etc\\passwd").second, u"d");
  // A null file name differs from a missing file: the answer is the empty text and not the default
  // "d".
  EXPECT_EQ(Read(u"S", u"K", u"d", 64, nullptr).second, u"");
}

// The NetWare user name: a bare file name is looked for in the Windows folder.
TEST_F(ProfileTest, BareFileNameIsInTheWindowsFolder) {
  root_.WriteFile(u"C:\\Windows\\QVMNWUN.INI", "[NWUSERNAME]\r\nNWUSERNAME=netware.user\r\n");
  WCHAR name[128] = {};
  // The name is asked for in other letters than the file was written with, so the file lookup has
  // to ignore case even on a host whose file system does not.
  EXPECT_EQ(GetPrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"", name, 127, u"qvmnwun.ini"),
            12u);
  EXPECT_EQ(std::u16string(name), u"netware.user");

  std::filesystem::create_directories(root_.Host(u"C:\\WinNT"));
  // Once the Windows folder points to an empty directory the same call finds nothing. The folder
  // is thus looked up per call and not remembered from the first one; TearDown undoes the setting.
  sysinfo_testing::SetWindowsDirectory(u"C:\\WinNT");
  EXPECT_EQ(GetPrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"", name, 127, u"qvmnwun.ini"),
            0u);
}

TEST_F(ProfileTest, FileEncodingsAndLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ansi", std::string("[S]\nName=Ren\xE9 \x80\n")},
      {"utf8", std::string("\xEF\xBB\xBF[S]\r\nName=Ren\xC3\xA9 \xE2\x82\xAC\r\n")},
      {"utf16",
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0N\0a\0m\0e\0=\0R\0e\0n\0\xE9\0 \0\xAC\x20\r\0\n\0",
                   38)},
      {"cr only", std::string("[S]\rName=Ren\xE9 \x80\r")},
  };
  // The four files hold the same text and must read alike. In the files without a byte order mark,
  // byte 0x80 has to become U+20AC, as in Windows-1252; Latin-1 would make it a control character.
  // A lone CR or LF ends a line just as CR LF does.
  for (const Case& c : cases) {
    root_.WriteFile(u"C:\\Drivers\\enc.ini", c.bytes);
    EXPECT_EQ(Read(u"S", u"Name", u"", 64, u"C:\\Drivers\\enc.ini").second, u"Ren\u00E9 \u20AC")
        << c.name;
  }
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
  const std::u16string file = u"C:\\Drivers\\notify.ini";
  root_.WriteFile(file, "; kept comment\r\n[WS01-17]\r\nUser=old\r\n\r\n[Other]\r\nx=1\r\n");
  // Replacing a value keeps the key as the file spells it: "user" is passed in, "User" stays.
  ASSERT_TRUE(WritePrivateProfileStringA("ws01-17", "user", "jdoe", "C:\\Drivers\\notify.ini"));
  // A new key goes behind the last key of its section, before the blank line that sets off the
  // next one. A new section goes to the end with a blank line in front.
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-17", "domain", "CORP", "C:\\Drivers\\notify.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("New", "guid", "abc", "C:\\Drivers\\notify.ini"));
  EXPECT_EQ(root_.ReadFile(file),
            "; kept comment\r\n[WS01-17]\r\nUser=jdoe\r\ndomain=CORP\r\n\r\n[Other]\r\nx=1\r\n"
            "\r\n[New]\r\nguid=abc\r\n");
  // The two entries are components.ini from SetUp and notify.ini.
  EXPECT_EQ(root_.EntryCount(u"C:\\Drivers"), 2u);  // no work file left behind

  // A null value deletes the key; a null key deletes the whole section. Deleting [Other] also
  // takes the blank line behind it, so one blank line is left before [New] and not two.
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-17", "User", nullptr, "C:\\Drivers\\notify.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, "C:\\Drivers\\notify.ini"));
  EXPECT_EQ(root_.ReadFile(file),
            "; kept comment\r\n[WS01-17]\r\ndomain=CORP\r\n\r\n[New]\r\nguid=abc\r\n");
}

// The job-notification record: three keys, an old section deleted, a flush.
TEST_F(ProfileTest, JobNotificationSequence) {
  const char* file = "C:\\Windows\\System32\\spool\\drivers\\x64\\qvmkorv.job";
  std::filesystem::create_directories(root_.Host(u"C:\\Windows\\System32\\spool\\drivers\\x64"));
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-15", "user", "earlier", file));
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-17", "user", "jdoe", file));
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-17", "domain", "CORP", file));
  ASSERT_TRUE(
      WritePrivateProfileStringA("WS01-17", "guid", "6d6abf26-9f38-11d1-882a-00c04fb961ec", file));
  // The deleted section is the first in the file, and the blank line between the two goes with it,
  // so the result begins directly with "[WS01-17]".
  ASSERT_TRUE(WritePrivateProfileStringA("WS01-15", nullptr, nullptr, file));
  // With section, key and value all null nothing is stored. The call answers FALSE although
  // nothing went wrong, so callers cannot take that as a failed write.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file));  // a flush
  EXPECT_EQ(root_.ReadFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvmkorv.job"),
            "[WS01-17]\r\nuser=jdoe\r\ndomain=CORP\r\n"
            "guid=6d6abf26-9f38-11d1-882a-00c04fb961ec\r\n");
}

TEST_F(ProfileTest, WriteFailuresChangeNothing) {
  const std::string before = root_.ReadFile(kIni);
  const char* ini = "C:\\Drivers\\components.ini";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {nullptr, "k", "v"},    {"S", "k", "v\r\n[Injected]\r\nk=v"},
      {"S", "k\nx", "v"},     {"S", "a=b", "v"},
      {"S]\r\n[T", "k", "v"}, {"S\n", nullptr, nullptr},
  };
  // Names and values must fit on one line and read back unchanged. A line break in a value would
  // turn its rest into lines of their own, and key "a=b" with value "v" would be read back as key
  // "a" with value "b=v". The rule holds for deletions as well, as the last row shows.
  for (const Case& c : refused) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, ini));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(root_.ReadFile(kIni), before);

  // A write may create the file but not its folder.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\NoFolder\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(root_.Exists(u"C:\\NoFolder"));
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", nullptr));

  // Deleting from a file that does not exist creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, "C:\\Drivers\\none.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, "C:\\Drivers\\none.ini"));
  EXPECT_FALSE(root_.Exists(u"C:\\Drivers\\none.ini"));
}

TEST_F(ProfileTest, WritesKeepTheFileEncoding) {
  root_.WriteFile(u"C:\\Drivers\\wide.ini", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12));
  ASSERT_TRUE(WritePrivateProfileStringA("S", "Name", "Ren\xE9", "C:\\Drivers\\wide.ini"));
  // The UTF-16 file stays UTF-16: the new line adds 22 bytes (9 for text units of "Name=", "Ré"
  // and the like would be wrong to count singly), so 12 become 34.
  EXPECT_EQ(root_.ReadFile(u"C:\\Drivers\\wide.ini"),
            std::string("\xFF\xFE[\0S\0]\0\r\0\n\0N\0a\0m\0e\0=\0R\0e\0n\0\xE9\0\r\0\n\0", 34));

  // A file made by the write itself gets no byte order mark and keeps the ANSI byte 0xE9 as
  // passed.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "Name", "Ren\xE9", "C:\\Drivers\\new.ini"));
  EXPECT_EQ(root_.ReadFile(u"C:\\Drivers\\new.ini"), "[S]\r\nName=Ren\xE9\r\n");
  EXPECT_EQ(Read(u"S", u"name", u"", 16, u"C:\\Drivers\\new.ini").second, u"Ren\u00E9");
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  const char* file = "C:\\Drivers\\busy.ini";
  // A write has to read the file, change it and store it again. If two writers overlapped in that,
  // the later one would put back a copy without the other's key. The answers are not looked at in
  // the threads; a lost or failed write shows below as a missing key.
  auto writer = [file](const char* section) {
    for (int i = 0; i < 40; ++i)
      WritePrivateProfileStringA(section, ("k" + std::to_string(i)).c_str(), "v", file);
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  a.join();
  b.join();
  for (const char16_t* section : {u"A", u"B"}) {
    for (int i = 0; i < 40; ++i) {
      const std::string key = "k" + std::to_string(i);
      // The keys are plain ASCII, so widening them char by char gives the right UTF-16 text.
      EXPECT_EQ(Read(section, std::u16string(key.begin(), key.end()).c_str(), u"", 8,
                     u"C:\\Drivers\\busy.ini")
                    .second,
                u"v");
    }
  }
}

}  // namespace
