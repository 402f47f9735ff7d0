#include "platform/files/fileapi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/files/files_testing.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/security/security.h"
#include "platform/sysinfo/sysinfo.h"
#include "tests/support/tempwinroot.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_testing::Reset();
    // Handles already open elsewhere are part of the baseline; TearDown expects the same number
    // again.
    handles_ = kernel_testing::OpenHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(kernel_testing::OpenHandleCount(), handles_);
    files_testing::Reset();
  }
  // Shares for reading only and returns INVALID_HANDLE_VALUE on failure; the caller closes the
  // handle.
  HANDLE Open(const std::u16string& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Takes Windows paths; Host gives the matching host path for calls such as stat and mkfifo.
  testsupport::TempWindowsRoot root_;
  size_t handles_ = 0;
};

std::u16string TempPath() {
  WCHAR buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  // On success the answer is the length without the terminator, which is the length the string
  // needs.
  return std::u16string(buffer, n);
}

TEST_F(FilesTest, TempPathBufferProtocol) {
  WCHAR buffer[MAX_PATH];
  // The path has 16 characters. A buffer that fits answers 16; one that is too small answers 17,
  // the size needed with the terminator, and stays untouched.
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 16u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\Temp\\");
  buffer[0] = u'#';
  EXPECT_EQ(GetTempPathW(16, buffer), 17u);  // no room for the terminator
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetTempPathW(0, nullptr), 17u);

  // Set without a closing backslash; the answer adds one, which makes 33 characters.
  files_testing::SetTempPath(u"C:\\Users\\jdoe\\AppData\\Local\\Temp");
  EXPECT_EQ(TempPath(), u"C:\\Users\\jdoe\\AppData\\Local\\Temp\\");
  char narrow[MAX_PATH];
  EXPECT_EQ(GetTempPathA(MAX_PATH, narrow), 33u);
  EXPECT_STREQ(narrow, "C:\\Users\\jdoe\\AppData\\Local\\Temp\\");
}

TEST_F(FilesTest, TempFileNamesWithAFreeNumber) {
  WCHAR first[MAX_PATH];
  WCHAR second[MAX_PATH];
  const std::u16string folder = TempPath();
  const UINT a = GetTempFileNameW(folder.c_str(), u"QV_", 0, first);
  // The file made by the first call still exists, so the same folder and prefix must give another
  // number.
  const UINT b = GetTempFileNameW(folder.c_str(), u"QV_", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  char expected[32];
  // The number appears in upper-case hex without leading zeros.
  std::snprintf(expected, sizeof(expected), "QV_%X.tmp", a);
  EXPECT_EQ(std::u16string(first), folder + wstr::FromAscii(expected));
  // The file exists and is empty, so the name stays taken.
  EXPECT_TRUE(root_.Exists(first));
  EXPECT_EQ(root_.ReadFile(first), "");
  EXPECT_EQ(GetFileAttributesW(first), FILE_ATTRIBUTE_ARCHIVE);
}

// A number other than zero is used as given, and the folder need not exist. The rows show a
// missing backslash being added, PREFIX cut to PRE, 0x12345 reduced to its low 16 bits 0x2345, and
// a null prefix adding nothing.
TEST_F(FilesTest, TempFileNamesWithAGivenNumber) {
  struct Case {
    const char16_t* folder;
    const char16_t* prefix;
    UINT unique;
    UINT answer;
    const char16_t* name;
  } cases[] = {
      {u"C:\\Windows\\Temp\\", u"QV_", 0x1A2B, 0x1A2B, u"C:\\Windows\\Temp\\QV_1A2B.tmp"},
      {u"C:\\Windows\\Temp", u"QV_", 0x7, 0x7, u"C:\\Windows\\Temp\\QV_7.tmp"},
      {u"C:\\Windows\\Temp\\", u"PREFIX", 0x12345, 0x2345, u"C:\\Windows\\Temp\\PRE2345.tmp"},
      {u"C:\\No\\Such\\Folder", nullptr, 0xFF, 0xFF, u"C:\\No\\Such\\Folder\\FF.tmp"},
  };
  for (const Case& c : cases) {
    WCHAR name[MAX_PATH] = u"";
    EXPECT_EQ(GetTempFileNameW(c.folder, c.prefix, c.unique, name), c.answer);
    EXPECT_EQ(std::u16string(name), c.name);
    EXPECT_FALSE(root_.Exists(name));  // only the name is built
  }
}

TEST_F(FilesTest, TempFileNameFailures) {
  WCHAR name[MAX_PATH] = u"#";
  SetLastError(0);
  EXPECT_EQ(GetTempFileNameW(u"C:\\No\\Such\\Folder\\", u"QV_", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // The failed call left the caller's buffer alone.
  EXPECT_EQ(name[0], u'#');

  // The folder has 253 characters; a backslash and the 11 of QV_1234.tmp make 265, over MAX_PATH,
  // which is 260. The number is given, so the length is what fails and not the missing folder.
  const std::u16string deep = u"C:\\" + std::u16string(250, u'd');
  EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"QV_", 0x1234, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(GetTempFileNameW(nullptr, u"QV_", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The copy capture of a RAW job: a temporary file in ANSI, appended while
// the job spools, read back in 4,096-byte pieces for each further copy,
// then deleted.
TEST_F(FilesTest, CopyCaptureSequence) {
  WCHAR wideName[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(TempPath().c_str(), u"QV_", 0, wideName), 0u);
  const std::string capture = wstr::ToAscii(wideName);

  std::string job;
  // Multiplying by 7 runs through all 256 byte values, including zero and line ends, so a transfer
  // that altered or stopped at one of them would show.
  for (int i = 0; i < 10000; ++i) job.push_back(static_cast<char>(i * 7));
  struct Append {
    DWORD at;
    DWORD n;
  } appends[] = {{0, 3000}, {3000, 4000}, {7000, 3000}};
  for (const auto& [at, n] : appends) {
    HANDLE h = CreateFileA(capture.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A newly opened handle starts at offset 0, so it must be moved to the end or the write would
    // cover earlier data. The answer is the size so far: 0, 3000, then 7000.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), at);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, job.data() + at, n, &written, nullptr));
    EXPECT_EQ(written, n);
    ASSERT_TRUE(CloseHandle(h));
  }

  for (int copy = 0; copy < 2; ++copy) {
    HANDLE h = CreateFileA(capture.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<DWORD> pieces;
    std::string replay;
    char piece[4096];
    DWORD got = 0;
    // The end of the file is a successful read of 0 bytes, so both conditions are needed. 10,000
    // bytes give two full pieces of 4,096 and a last one of 1,808.
    while (ReadFile(h, piece, sizeof(piece), &got, nullptr) && got != 0) {
      pieces.push_back(got);
      replay.append(piece, got);
    }
    EXPECT_EQ(pieces, (std::vector<DWORD>{4096, 4096, 1808}));
    EXPECT_EQ(replay, job);
    CloseHandle(h);
  }

  EXPECT_TRUE(DeleteFileA(capture.c_str()));
  EXPECT_EQ(GetFileAttributesW(wideName), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(capture.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A per-user PJL insertion: opened for reading, sized, read whole.
TEST_F(FilesTest, InsertionFileSequence) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  std::filesystem::create_directories(root_.Host(u"C:\\Users"));
  root_.WriteFile(u"C:\\Users\\insert.pjl", bytes);

  // The case differs from the name written above; the lookup must still find the file.
  HANDLE h = Open(u"C:\\USERS\\Insert.PJL", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A start value other than 0 proves that the call writes the high part.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 3000u);
  EXPECT_EQ(high, 0u);
  std::string read(3000, '\0');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, read.data(), 3000, &got, nullptr));
  EXPECT_EQ(got, 3000u);
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(ReadFile(h, read.data(), 3000, &got, nullptr));  // at the end: TRUE, 0 bytes
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

// Each row starts with the file absent or holding "old". CREATE_ALWAYS and OPEN_ALWAYS succeed on
// an existing file yet report ERROR_ALREADY_EXISTS, and the first empties it while the second
// keeps it. Refused calls must leave the content as it was.
TEST_F(FilesTest, CreateDispositions) {
  const std::u16string file = u"C:\\Windows\\Temp\\d.bin";
  struct Case {
    bool exists;
    DWORD access;
    DWORD disposition;
    bool opens;
    DWORD lastError;
    const char* contentAfter;  // NULL: no file
  } cases[] = {
      {false, GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS, ""},
      {true, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {false, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {true, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {false, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {true, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {false, GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {true, GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {true, GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
      {false, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {true, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "old"},
      {true, GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const Case& c : cases) {
    // Fails when the previous row left no file; that is expected, and the error code it sets is
    // overwritten below.
    DeleteFileW(file.c_str());
    if (c.exists) root_.WriteFile(file, "old");
    // A code that no row expects, so the ERROR_SUCCESS rows show that a successful open clears the
    // last error.
    SetLastError(ERROR_INVALID_DATA);
    HANDLE h = Open(file, c.access, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
    EXPECT_EQ(GetLastError(), c.lastError) << c.disposition << " " << c.exists;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(root_.Exists(file));
    } else {
      EXPECT_EQ(root_.ReadFile(file), c.contentAfter) << c.disposition << " " << c.exists;
    }
  }
}

// OPEN_ALWAYS would create a file that is merely missing, so these failures come from the path
// itself: a folder in place of a file, a missing folder, a climb above the drive root, and an
// absent drive.
TEST_F(FilesTest, CreateFailuresByPath) {
  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"C:\\Windows\\Temp", ERROR_ACCESS_DENIED},  // a folder
      {u"C:\\No\\Such\\file.bin", ERROR_PATH_NOT_FOUND},
      {u"C:\\Windows\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND},
      {u"Q:\\file.bin", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, GENERIC_READ, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error) << wstr::ToAscii(c.path);
  }
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, TransfersCheckTheHandle) {
  HANDLE h = Open(u"C:\\Windows\\Temp\\t.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char byte = 'x';
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(h, &byte, 1, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Overlapped transfers are refused; the address of n serves just as a pointer that is not null.
  EXPECT_FALSE(WriteFile(h, &byte, 1, &n, reinterpret_cast<LPOVERLAPPED>(&n)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WriteFile(h, nullptr, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The byte count is optional when no overlapped structure is given.
  EXPECT_TRUE(WriteFile(h, &byte, 1, nullptr, nullptr));
  CloseHandle(h);
  // No handle has been opened since the close, so this value cannot have been given out again.
  EXPECT_FALSE(WriteFile(h, &byte, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  h = Open(u"C:\\Windows\\Temp\\t.bin", GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, &byte, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  // A handle of another kind is not a file.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_FALSE(ReadFile(token, &byte, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(token);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7777)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, FilePointerMoves) {
  HANDLE h = Open(u"C:\\Windows\\Temp\\p.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  // The moves build on each other from a file of 10 bytes: 2 from the start, 2+3=5, 10-1=9, 9-4=5.
  // The read that follows must therefore return '5'.
  struct Case {
    LONG distance;
    DWORD method;
    DWORD answer;
  } cases[] = {{2, FILE_BEGIN, 2}, {3, FILE_CURRENT, 5}, {-1, FILE_END, 9}, {-4, FILE_CURRENT, 5}};
  for (const Case& c : cases) EXPECT_EQ(SetFilePointer(h, c.distance, nullptr, c.method), c.answer);
  char byte = 0;
  ASSERT_TRUE(ReadFile(h, &byte, 1, &n, nullptr));
  EXPECT_EQ(byte, '5');

  // 11 back from the end of 10 bytes would be offset -1.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Beyond 4 GiB with the high part (a sparse file).
  LONG high = 1;
  // The high part 1 and low part 0x10 form offset 0x100000010. One byte written there makes the
  // size 0x100000011, which GetFileSize returns as 0x11 and 1.
  EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x11u);
  EXPECT_EQ(sizeHigh, 1u);

  // A size whose low part is 0xFFFFFFFF is told apart from a failure.
  CloseHandle(h);
  high = 0;
  h = Open(u"C:\\Windows\\Temp\\p.bin", GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING);
  // As a LONG this distance is -2, but with a high part given it is the low half of a 64-bit
  // offset. One byte written there makes the size exactly 0xFFFFFFFF, the same value as
  // INVALID_FILE_SIZE.
  ASSERT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFFFEu), &high, FILE_BEGIN), 0xFFFFFFFEu);
  ASSERT_TRUE(WriteFile(h, "y", 1, &n, nullptr));
  // GetFileSize must replace this with ERROR_SUCCESS, since the code is what distinguishes the
  // real size from a failure.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(GetFileSize(h, &sizeHigh), INVALID_FILE_SIZE);
  EXPECT_EQ(sizeHigh, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
  DeleteFileW(u"C:\\Windows\\Temp\\p.bin");
}

// The help path: the temporary folder plus a name, made long in place.
TEST_F(FilesTest, LongPathNames) {
  root_.WriteFile(u"C:\\Windows\\Temp\\QVKEN507.CHM", "");
  WCHAR path[MAX_PATH] = u"C:\\Windows\\Temp\\QVKEN507.CHM";
  // Input and output are the same buffer, so the call must not overwrite the path before it has
  // finished reading it. The result has 16+12=28 characters.
  EXPECT_EQ(GetLongPathNameW(path, path, MAX_PATH), 28u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Temp\\QVKEN507.CHM");
  WCHAR small[8] = u"#";
  // Too small a buffer answers the size with the terminator, 29, and is not written.
  EXPECT_EQ(GetLongPathNameW(path, small, 8), 29u);
  EXPECT_EQ(small[0], u'#');

  // The help path names a topic inside the file: it is not a file, and the
  // buffer keeps what the caller built.
  WCHAR topic[MAX_PATH] = u"C:\\Windows\\Temp\\QVKEN507.CHM::/qvhelp.txt";
  SetLastError(0);
  EXPECT_EQ(GetLongPathNameW(topic, topic, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(std::u16string(topic), u"C:\\Windows\\Temp\\QVKEN507.CHM::/qvhelp.txt");
  // Here the folder exists and the last name is missing, which gives a different code from the
  // topic path above.
  EXPECT_EQ(GetLongPathNameW(u"C:\\Windows\\Temp\\QVKDE507.CHM", topic, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The pairs of errors separate a missing last name in an existing folder, ERROR_FILE_NOT_FOUND,
// from a missing folder on the way, ERROR_PATH_NOT_FOUND.
TEST_F(FilesTest, AttributesDeletesAndFolders) {
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"C:\\None\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // DeleteFileW does not remove folders, and the folder must still be there afterwards.
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\Temp"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(root_.Exists(u"C:\\Windows\\Temp"));
  EXPECT_FALSE(DeleteFileW(u"C:\\None\\none.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(CreateDirectoryA("C:\\Reports", nullptr));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Reports"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(CreateDirectoryA("C:\\Reports", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\None\\Reports", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CreateDirectoryA(nullptr, nullptr));
}

TEST_F(FilesTest, FoldersArePrivateToTheirOwnerAndRemovedOnlyWhenEmpty) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Windows\\Temp\\QVJob", nullptr));
  struct stat st {};
  // Reads the host's permission bits, which the Windows calls do not show; 0700 gives group and
  // others no access.
  ASSERT_EQ(::stat(root_.Host(u"C:\\Windows\\Temp\\QVJob").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Windows\\Temp\\QVJob", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  root_.WriteFile(u"C:\\Windows\\Temp\\QVJob\\a.tmp", "a");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Windows\\Temp\\QVJob"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Pointing the folder call at a file must fail and leave the file in place.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Windows\\Temp\\QVJob\\a.tmp"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(root_.Exists(u"C:\\Windows\\Temp\\QVJob\\a.tmp"));

  // Once its one file is gone, the same folder that was refused above can be removed.
  ASSERT_TRUE(DeleteFileW(u"C:\\Windows\\Temp\\QVJob\\a.tmp"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Windows\\Temp\\QVJob"));
  EXPECT_FALSE(root_.Exists(u"C:\\Windows\\Temp\\QVJob"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Windows\\Temp\\QVJob"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, AFullDiskWritesWhatFitsAndReportsTheShortWrite) {
  HANDLE file = Open(u"C:\\Windows\\Temp\\full.bin", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The limit counts bytes across calls: "abc" uses 3 of the 5, "defg" gets the remaining 2, and
  // "h" gets none.
  files_testing::LimitWrites(5);
  DWORD done = 99;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_FALSE(WriteFile(file, "defg", 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // A failing write still reports what it stored, so the caller knows that "de" reached the file.
  EXPECT_EQ(done, 2u);
  EXPECT_FALSE(WriteFile(file, "h", 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  // Lifted before the last write, which then continues right after "de" on the same handle and
  // gives "abcdei".
  files_testing::LimitWrites(files_testing::kUnlimitedWrites);
  EXPECT_TRUE(WriteFile(file, "i", 1, &done, nullptr));
  CloseHandle(file);
  EXPECT_EQ(root_.ReadFile(u"C:\\Windows\\Temp\\full.bin"), "abcdei");
}

}  // namespace

// Stands outside the unnamed namespace, but FilesTest is still visible here because it is the same
// translation unit.
TEST_F(FilesTest, FileTypesAndAPipeThatNeverBlocksAnOpen) {
  std::filesystem::create_directories(root_.Host(u"C:\\Users"));
  root_.WriteFile(u"C:\\Users\\plain.bin", "abc");
  // A POSIX open of a FIFO for reading normally waits for a writer. None exists here, so an open
  // that waited would hang the test.
  ASSERT_EQ(::mkfifo(root_.Host(u"C:\\Users\\pipe").c_str(), 0600), 0);
  HANDLE plain = Open(u"C:\\Users\\plain.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(plain), FILE_TYPE_DISK);
  EXPECT_TRUE(CloseHandle(plain));
  // No writer: the open answers at once, and a read finds the end.
  HANDLE pipe = Open(u"C:\\Users\\pipe", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(pipe), FILE_TYPE_PIPE);
  EXPECT_TRUE(CloseHandle(pipe));
  // Cleared first, so the code checked below must come from the call with the null handle.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetFileType(nullptr), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
