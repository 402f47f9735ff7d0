/*
 * Tests the allocation tracker at two levels. The first tests call the allocators and the record
 * formatter in this process and inspect the header, links and zones around a block. The others
 * need a fresh process, because the mode is fixed at the first read, a scenario may end in a
 * fault, and the report comes at tear-down. TrackerProcess::Start runs such a child with its
 * settings in QVT_ variables and waits for it. The tests then judge its exit status or signal, its
 * printed line, its debugger output and the .mlk and .mlk.log files under a temporary Windows
 * root.
 */
#include "shared/memory/memtracker.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel_testing.h"
#include "platform/kernel/memoryapi.h"
#include "shared/memory/memory.h"
#include "shared/memory/memreport.h"
#include "tests/support/tempwinroot.h"

extern char** environ;

namespace {

// --- Placement of blocks, in this process ---------------------------------

struct Geometry {
  // Mode 1 has no zone behind the block. Modes 3 and 4 have one and differ in where the memory
  // comes from, recorded as source 0 and 1. Mode 2 takes virtual memory, source 2, and puts a
  // no-access page behind the zone.
  int mode;
  DWORD size;
};

// The allocators are called directly here, so the test gives the memory back itself. It must pass
// the raw start, not the user pointer, which lies behind the header, and must use the release call
// that belongs to the source. VirtualFree with MEM_RELEASE requires a size of 0.
void FreeRaw(const TrackedBlockLinks* links, DWORD source) {
  if (source == kBlockSourceProcessHeap) HeapFree(GetProcessHeap(), 0, links->raw);
  if (source == kBlockSourceRuntimeHeap) std::free(links->raw);
  if (source == kBlockSourceVirtualMemory) VirtualFree(links->raw, 0, MEM_RELEASE);
}

TEST(TrackedAllocator, GeometryOfEveryMode) {
  const Geometry cases[] = {{1, 1},  {1, 100}, {3, 1},    {3, 17}, {3, 4096},
                            {4, 16}, {4, 33},  {2, 1},    {2, 10}, {2, 5000}};
  for (const Geometry& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
    CGuardPageAllocator guarded(c.mode);
    CTrackedAllocator plain(c.mode);
    // The guard-page class refuses other modes, as the next test shows, so the object has to be
    // picked by mode.
    CTrackedAllocator& allocator = c.mode == kTrackingGuardPages ? guarded : plain;
    auto* user = static_cast<BYTE*>(
        allocator.Allocate(c.size, c.mode == 1 || c.mode == 3 ? GetProcessHeap() : nullptr));
    ASSERT_NE(user, nullptr);
    const TrackedBlockHeader* h = allocator.CurrentHeader();
    const TrackedBlockLinks* links = allocator.CurrentLinks();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(user) % 16, 0u);
    // The header ends exactly where the user block begins. 456 is also the length of one record in
    // a .mlk file, which the leak tests below rely on.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(h), user - 456);
    EXPECT_EQ(h->magic, 0xAA);
    EXPECT_EQ(h->size, c.size);
    // The header keeps 32 bits of an address: 0x7F1200003010 is stored as 0x00003010. The full
    // pointer needed for freeing is in the links.
    EXPECT_EQ(h->userBlock, static_cast<DWORD>(reinterpret_cast<uintptr_t>(user)));
    EXPECT_EQ(h->rawBlock, static_cast<DWORD>(reinterpret_cast<uintptr_t>(links->raw)));
    EXPECT_EQ(h->preZoneLength, 384u);
    const DWORD source = c.mode == 2 ? 2 : c.mode == 4 ? 1 : 0;
    EXPECT_EQ(h->source, source);
    if (c.mode == 1) {
      EXPECT_EQ(h->postZoneLength, 0u);
      EXPECT_EQ(h->postZone, 0u);
    } else {
      // The zone runs from the end of the user block to the end of the raw
      // allocation (in mode 2: to the no-access page), at least 384 bytes and
      // less than 384 + 16.
      EXPECT_GE(h->postZoneLength, 384u);
      // The slack comes from alignment. In mode 2 a block of 10 bytes starts on a multiple of 16
      // and its zone ends on a page boundary, so 10 + 384 = 394 is rounded up to 400 and the zone
      // is 390 bytes long.
      EXPECT_LT(h->postZoneLength, 400u);
      EXPECT_EQ(h->postZone, static_cast<DWORD>(reinterpret_cast<uintptr_t>(user + c.size)));
      // ASSERT rather than EXPECT, so that a damaged zone gives one failure instead of hundreds.
      for (DWORD i = 0; i < 384; ++i) ASSERT_EQ(h->preZone[i], 0xD0);
      for (DWORD i = 0; i < h->postZoneLength; ++i) ASSERT_EQ(user[c.size + i], 0xD0);
      if (c.mode != 2) {
        EXPECT_EQ(user + c.size + h->postZoneLength, links->raw + links->rawLength);
      } else {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        const BYTE* upper = user + c.size + h->postZoneLength;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(upper) % info.dwPageSize, 0u);
        // The no-access page is the last one of the region and directly follows the zone, so the
        // first byte written past the zone faults.
        EXPECT_EQ(upper + info.dwPageSize, links->raw + links->rawLength);
        MEMORY_BASIC_INFORMATION mbi{};
        ASSERT_NE(VirtualQuery(user, &mbi, sizeof(mbi)), 0u);
        // VirtualFree with MEM_RELEASE accepts just the base of the region, so links->raw has to
        // be that address.
        EXPECT_EQ(mbi.AllocationBase, links->raw);
      }
    }
    FreeRaw(links, source);
  }
  // Counts for the whole process: a mode 2 region left over from any row would show here.
  EXPECT_EQ(kernel_testing::LiveVirtualRegions(), 0u);
}

TEST(TrackedAllocator, ZeroBytesAndUnknownPointers) {
  CTrackedAllocator allocator(kTrackingHeap);
  EXPECT_EQ(allocator.Allocate(0, GetProcessHeap()), nullptr);
  // Asked for a mode other than guard pages, this class answers null instead of handing out a
  // block without its page.
  CGuardPageAllocator wrongMode(kTrackingHeapZones);
  EXPECT_EQ(wrongMode.Allocate(16, nullptr), nullptr);
  // An address the tracker never handed out is not read around.
  auto* foreign = static_cast<BYTE*>(std::malloc(8));
  // A header would have to start 456 bytes before this 8-byte block, in memory that isn't the
  // tracker's, so the pointer must be turned down without looking there.
  EXPECT_EQ(allocator.HeaderFromUserPointer(foreign), nullptr);
  std::free(foreign);
}

TEST(AllocationReport, RecordLinesOfEachKind) {
  // Zeroed, so that fields not set below print as 0 or as empty text in the expected lines.
  TrackedBlockHeader h{};
  h.magic = 0xAA;
  h.id = 7;
  h.size = 300;
  h.rawBlock = 0x1000;
  h.overrun = 1;
  char line[kAllocationRecordBytes];
  // The record names the module without its folder: "C:\\Drv\\qvk6r507.dll" becomes
  // "qvk6r507.dll", and "plain.dll" stays as it is.
  ASSERT_TRUE(FormatAllocationRecord("C:\\Drv\\qvk6r507.dll", &h, kReportLeak, line));
  EXPECT_STREQ(line,
               "MemoryLeak module=\"qvk6r507.dll\" id=\"7\" size=\"300\" release=\"0\" "
               "function=\"\" file=\"\" line=\"0\" overrun=\"1\" underrun=\"0\"\r\n");
  ASSERT_TRUE(FormatAllocationRecord("plain.dll", &h, kReportInUse, line));
  char expected[kAllocationRecordBytes];
  std::snprintf(expected, sizeof(expected),
                "MemoryInUse allocPtr=\"0x1000\" memHdrPtr=\"0x%X\" module=\"plain.dll\" "
                "id=\"7\" size=\"300\" function=\"\" file=\"\" line=\"0\" overrun=\"1\" "
                "underrun=\"0\"\r\n",
                static_cast<DWORD>(reinterpret_cast<uintptr_t>(&h)));
  EXPECT_STREQ(line, expected);
  ASSERT_TRUE(FormatAllocationRecord(nullptr, &h, kReportAccessViolation, line));
  // rfind with position 0 can match at the start only, which makes it a prefix test. The rest of
  // the line is left open here.
  EXPECT_EQ(std::string(line).rfind("MemoryAccessViolation allocPtr=\"0x1000\"", 0), 0u);
  EXPECT_FALSE(FormatAllocationRecord("m", &h, 3, line));
  EXPECT_FALSE(FormatAllocationRecord("m", nullptr, kReportLeak, line));
}

// --- Whole processes ----------------------------------------------------------

struct ChildRun {
  // Stays -1 when the child was ended by a signal or could not be started, so a check for 0 fails
  // in both cases.
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string debug;
};

std::string ReadHostFile(const std::string& path) {
  // A file that can't be opened reads as empty text, so a child that wrote no debugger output
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TrackerProcess : public ::testing::Test {
 protected:
  // Runs a scenario of the tracker host, or (`program` "qvjobhost") jobs
  // through the module; `leaksChecked` keeps the child's own leak checker
  // as the test runs it.
  ChildRun Start(const std::string& scenario, const std::map<std::string, std::string>& scene,
                 const std::string& program = "qvtrackerhost", bool leaksChecked = false) {
    const std::string debugFile = root_.root() + "/debug.txt";
    const std::string outFile = root_.root() + "/out.txt";
    std::vector<std::string> env;
    // The child inherits the environment except for QVT_ variables, which would otherwise add
    // settings that the scene doesn't name. ASAN_OPTIONS is dropped where a value of its own
    // follows, so that the name doesn't occur twice.
    for (char** e = environ; *e != nullptr; ++e) {
      if ((!leaksChecked && std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) ||
          std::strncmp(*e, "QVT_", 4) == 0)
        continue;
      env.emplace_back(*e);
    }
    // The tracker host leaks on purpose, so its own leak checker would fail
    // it; a touch of a guard page must end it by the signal, not by a report.
    if (!leaksChecked) env.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0");
    env.push_back("QVT_ROOT=" + root_.root());
    env.push_back("QVT_DEBUG=" + debugFile);
    for (const auto& [name, value] : scene) env.push_back(name + "=" + value);
    // These pointers lead into the strings of env, so env must not change from here until the
    // child is started. posix_spawn needs the null at the end.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string host = std::string(QV_BINARY_DIR) + "/tests/" + program;
    std::string arg0 = host;
    std::string arg1 = scenario;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output, descriptor 1, to the file and empties that file first.
    // Standard error stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    ChildRun run;
    // posix_spawn returns the error number itself. On failure the caller gets the default
    // ChildRun, whose exit code of -1 fails its checks.
    if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << host;
      return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waits for the end of the child, so both files are complete when they are read.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = ReadHostFile(outFile);
    run.debug = ReadHostFile(debugFile);
    std::filesystem::remove(outFile);
    // The child creates this file itself. Left in place, it could pass for the output of the next
    // run under the same root, as several tests start more than one child.
    std::filesystem::remove(debugFile);
    return run;
  }

  // The report files in a Windows folder, by extension.
  std::vector<std::string> ReportFiles(const std::u16string& folder, const std::string& ext) {
    std::vector<std::string> found;
    const std::string host = root_.Host(folder);
    // A folder that was never created counts as one without reports, since the directory iterator
    // would throw.
    if (!std::filesystem::exists(host)) return found;
    for (const auto& e : std::filesystem::directory_iterator(host)) {
      const std::string name = e.path().filename().string();
      // Compares the end of the name, so ".mlk" doesn't pick up "x.mlk.log" and the two kinds of
      // report can be counted apart.
      if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        found.push_back(e.path().string());
    }
    return found;
  }

  static size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }

  // Report files stay here after Start returns, so a test that counts them runs a single child.
  testsupport::TempWindowsRoot root_;
};

TEST_F(TrackerProcess, SettingsFixTheModeAtTheFirstRead) {
  struct Case {
    const char* value;  // nullptr: no value at all
    const char* answer;
  } cases[] = {{nullptr, "mode=0 tracked=0\n"}, {"0", "mode=0 tracked=0\n"},
               {"1", "mode=1 tracked=1\n"},     {"2", "mode=2 tracked=1\n"},
               {"3", "mode=3 tracked=1\n"},     {"4", "mode=4 tracked=1\n"},
               {"7", "mode=1 tracked=1\n"}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> scene;
    // Without a value the variable is left out altogether, which is a different case from "0"
    // though both give mode 0. The last row shows that 7, beyond the known modes, counts as 1.
    if (c.value != nullptr) scene["QVT_MODE"] = c.value;
    const ChildRun run = Start("mode", scene);
    EXPECT_EQ(run.exitCode, 0) << (c.value ? c.value : "absent");
    EXPECT_EQ(run.out, c.answer) << (c.value ? c.value : "absent");
  }
  // Absent at the first allocation: off for good, whatever is set later.
  EXPECT_EQ(Start("absent-then-set", {}).out, "mode=0 tracked=0\n");
}

TEST_F(TrackerProcess, TwoLeaksGiveBothReportFiles) {
  const ChildRun run = Start("leak2", {{"QVT_MODE", "1"}, {"QVT_LOG", "C:\\Logs"}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "ids=1,2\n");
  const auto records = ReportFiles(u"C:\\Logs", ".mlk");
  const auto texts = ReportFiles(u"C:\\Logs", ".mlk.log");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(texts.size(), 1u);
  const std::string record = ReadHostFile(records[0]);
  // Two headers of 456 bytes, one after the other and with nothing around them.
  ASSERT_EQ(record.size(), 912u);
  TrackedBlockHeader first{}, second{};
  // Copied out because the bytes of a string needn't be aligned for a header.
  std::memcpy(&first, record.data(), 456);
  std::memcpy(&second, record.data() + 456, 456);
  EXPECT_EQ(first.magic, 0xAA);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.size, 100u);
  EXPECT_EQ(first.family, kBlockFamilyMalloc);
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(second.size, 200u);
  EXPECT_EQ(second.family, kBlockFamilyNew);
  const std::string text = ReadHostFile(texts[0]);
  const std::regex expected(
      "\r\n\\*\\*\\*\\*\\*\\*\\* Leak Report \\*\\*\\*\\*\\*\\*\\*\r\n"
      "MemoryLeak module=\"spoolsv.exe\" id=\"1\" size=\"100\" release=\"0\" function=\"[^\"]*\" "
      "file=\"\" line=\"0\" overrun=\"0\" underrun=\"0\"\r\n"
      "MemoryLeak module=\"spoolsv.exe\" id=\"2\" size=\"200\" release=\"0\" function=\"[^\"]*\" "
      "file=\"\" line=\"0\" overrun=\"0\" underrun=\"0\"\r\n");
  // regex_match must cover the whole text, so an extra record fails too. The pattern also accepts
  // an empty function name, which the next check rules out.
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  // The allocating function is named through the debug-information calls.
  EXPECT_EQ(text.find("function=\"\""), std::string::npos) << text;
  // The names: process image, module of the first block, process id, time.
  const std::string name = std::filesystem::path(texts[0]).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("spoolsv\\.exe_spoolsv\\.exe_[0-9]+_[0-9]{14}\\.mlk\\.log")))
      << name;
  EXPECT_NE(run.debug.find("Logging memory leak information to:\r\nC:\\Logs\\spoolsv.exe_"),
            std::string::npos);
  // Three blocks were tracked but two leaked, of 100 and 200 bytes, which makes the 300 below; the
  // third is not among the leaks.
  EXPECT_NE(run.debug.find("Total number of allocations tracked: 3\n"), std::string::npos);
  EXPECT_NE(run.debug.find("Total leaked size: 300\n\r\n********** Memory was leaked **********\r\n"),
            std::string::npos);
  EXPECT_NE(run.debug.find("\r\n****!!!!****!!!!****!!!!**** Starting memory allocation tracking "
                           "reporting ****!!!!****!!!!****!!!!****\r\n"),
            std::string::npos);
  EXPECT_NE(run.debug.find(" Completed memory allocation tracking reporting "), std::string::npos);
}

TEST_F(TrackerProcess, ACleanProcessWritesNoFiles) {
  const ChildRun run = Start("clean", {{"QVT_MODE", "1"}, {"QVT_LOG", "C:\\Logs"}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_NE(run.debug.find("\r\n********** Clean System **********\r\n"), std::string::npos);
  EXPECT_EQ(run.debug.find("MemoryLeak"), std::string::npos);
  EXPECT_TRUE(ReportFiles(u"C:\\Logs", ".mlk").empty());
  EXPECT_TRUE(ReportFiles(u"C:\\Logs", ".mlk.log").empty());
}

TEST_F(TrackerProcess, DamagedZonesAreReportedAndTheBlockFreed) {
  struct Case {
    const char* mode;
    const char* scenario;
    const char* flags;
  } cases[] = {{"3", "overrun", "overrun=\"1\" underrun=\"0\""},
               {"3", "underrun", "overrun=\"0\" underrun=\"1\""},
               {"4", "overrun", "overrun=\"1\" underrun=\"0\""},
               {"2", "underrun", "overrun=\"0\" underrun=\"1\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " in mode " + c.mode);
    const ChildRun run = Start(c.scenario, {{"QVT_MODE", c.mode}});
    ASSERT_EQ(run.exitCode, 0);
    // The child got past the release, and without a debugger attached the damage caused no break.
    EXPECT_EQ(run.out, "released breaks=0\n");
    EXPECT_EQ(Count(run.debug, "MemoryAccessViolation allocPtr="), 1u);
    EXPECT_NE(run.debug.find(std::string("size=\"10\" function=")), std::string::npos);
    EXPECT_NE(run.debug.find(c.flags), std::string::npos);
    // The tear-down finds nothing left, so the damaged block was given back and not kept.
    EXPECT_NE(run.debug.find("Clean System"), std::string::npos);
  }
  // Without zones nothing is checked.
  const ChildRun plain = Start("overrun", {{"QVT_MODE", "1"}});
  EXPECT_EQ(plain.debug.find("MemoryAccessViolation"), std::string::npos);
  // With a debugger attached the damage also breaks into it, once.
  const ChildRun debugged = Start("overrun", {{"QVT_MODE", "3"}, {"QVT_DEBUGGER", "1"}});
  EXPECT_EQ(debugged.out, "released breaks=1\n");
}

TEST_F(TrackerProcess, AWritePastTheGuardZoneFaults) {
  const ChildRun run = Start("guardpage", {{"QVT_MODE", "2"}});
  // The signal itself arrives because Start sets handle_segv=0; the sanitizer's handler would turn
  // it into a report.
  EXPECT_EQ(run.signal, SIGSEGV);
  // This output shows that the child got its block before the fault, so the signal doesn't come
  // from a failed start. The missing "survived" shows that the write never returned.
  EXPECT_EQ(run.out.rfind("post=", 0), 0u);
  EXPECT_EQ(run.out.find("survived"), std::string::npos);
}

TEST_F(TrackerProcess, AReleaseThroughTheOtherFamilyKeepsTheBlock) {
  const ChildRun run = Start("crossfamily", {{"QVT_MODE", "1"}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "kept=1\n");
  EXPECT_EQ(Count(run.debug, "MemoryInvalidRelease"), 1u);
  EXPECT_NE(run.debug.find("reason=\"wrong family\""), std::string::npos);
  // The refused release leaves the block tracked, so the tear-down lists it as a leak.
  EXPECT_NE(run.debug.find("MemoryLeak module=\"spoolsv.exe\" id=\"1\" size=\"32\""),
            std::string::npos);
}

TEST_F(TrackerProcess, DoubleAndForeignReleasesAreReportedOnce) {
  const ChildRun run = Start("badrelease", {{"QVT_MODE", "3"}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "live=1\n");
  EXPECT_EQ(Count(run.debug, "MemoryInvalidRelease"), 2u);
  // As many as there are records in total, so the double release and the foreign one were both
  // turned down for this reason.
  EXPECT_EQ(Count(run.debug, "reason=\"not a live block\""), 2u);
  EXPECT_NE(run.debug.find("Clean System"), std::string::npos);
}

TEST_F(TrackerProcess, RequestsOfTheFailSizeFail) {
  const ChildRun run = Start("failsize", {{"QVT_MODE", "1"}, {"QVT_FAIL", "100"}});
  EXPECT_EQ(run.out, "at=0 below=1\n");
}

TEST_F(TrackerProcess, AFailedGuardRegionFallsBackToAPlainBlock) {
  const ChildRun run = Start("vfail", {{"QVT_MODE", "2"}});
  ASSERT_EQ(run.exitCode, 0);
  // The fallback block has the source that mode 4 records and no zone behind it, although the mode
  // asks for a guard page.
  EXPECT_EQ(run.out, "source=1 post=0\n");
  EXPECT_NE(run.debug.find(" allocations active, consuming "), std::string::npos);
}

TEST_F(TrackerProcess, AReleaseAfterTheTearDownIsReportedBetweenBanners) {
  const ChildRun run = Start("late", {{"QVT_MODE", "1"}, {"QVT_LOG", "C:\\Logs"}});
  ASSERT_EQ(run.exitCode, 0);
  const size_t open = run.debug.find(
      " Reporting releases after tear down of QVMemCollector Object ");
  const size_t line = run.debug.find("release=\"1\"");
  const size_t close = run.debug.find(
      " Completed reporting of releases after tear down of QVMemCollector Object ");
  // Presence is asserted before order because npos is the largest value: a missing closing banner
  // would otherwise pass as coming last.
  ASSERT_NE(open, std::string::npos) << run.debug;
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  EXPECT_LT(open, line);
  EXPECT_LT(line, close);
  // The tear-down found the block live and kept the pair open; the late
  // release is the pair's second record.
  const auto texts = ReportFiles(u"C:\\Logs", ".mlk.log");
  ASSERT_EQ(texts.size(), 1u);
  const std::string text = ReadHostFile(texts[0]);
  // Both records are for the same block: release="0" from the tear-down and release="1" from the
  // late release. The .mlk file holds two headers for the same reason, 2 * 456 = 912.
  EXPECT_EQ(Count(text, "MemoryLeak module=\"spoolsv.exe\" id=\"1\" size=\"64\""), 2u);
  EXPECT_NE(text.find("release=\"0\""), std::string::npos);
  EXPECT_NE(text.find("release=\"1\""), std::string::npos);
  EXPECT_EQ(ReadHostFile(ReportFiles(u"C:\\Logs", ".mlk")[0]).size(), 912u);
}

TEST_F(TrackerProcess, AFolderWithoutParentGivesTheTemporaryFolder) {
  const ChildRun run = Start("leak2", {{"QVT_MODE", "1"}, {"QVT_LOG", "C:\\missing\\sub"}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReportFiles(u"C:\\Windows\\Temp", ".mlk").size(), 1u);
  // The tracker falls back to the temporary folder and doesn't create the missing parent.
  EXPECT_FALSE(root_.Exists(u"C:\\missing"));
}

TEST_F(TrackerProcess, TheIndexGoesWithTheLastBlockReleasedAfterTheTearDown) {
  const ChildRun run = Start("late", {{"QVT_MODE", "1"}});
  ASSERT_EQ(run.exitCode, 0);
  // The index lives as long as a block is still out; a count of 0 shows that the last release took
  // it along.
  EXPECT_EQ(run.out, "late\nheap after the last release=0\n");
}

// The module as a spooler keeps it: loaded once, a job on each of a number
// of threads that come and go, then unloaded.  What the tear-down report
// lists (and what the process heap still holds after the unload) is the
// same for one thread as for many.
TEST_F(TrackerProcess, JobsOnThreadsThatComeAndGoLeaveTheReportFlat) {
  for (const char* mode : {"1", "3"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    // The first argument is the number of threads. The child keeps the leak checker settings of
    // the test, as this host isn't meant to leak.
    const ChildRun one = Start("1", {{"QVT_MODE", mode}}, "qvjobhost", true);
    const ChildRun many = Start("6", {{"QVT_MODE", mode}}, "qvjobhost", true);
    ASSERT_EQ(one.exitCode, 0) << one.out;
    ASSERT_EQ(many.exitCode, 0) << many.out;
    // The index and every tracked block are gone with the module.
    EXPECT_EQ(one.out, "heap=0\n");
    EXPECT_EQ(many.out, "heap=0\n");
    ASSERT_NE(one.debug.find("Starting memory allocation tracking reporting"), std::string::npos);
    // The counts are compared with each other, not with 0: a fixed number of leaks is accepted,
    // one that grows with the threads is not.
    EXPECT_EQ(Count(many.debug, "MemoryLeak "), Count(one.debug, "MemoryLeak "));
    const auto leaked = [](const std::string& debug) {
      const size_t at = debug.find("Total leaked size: ");
      // Cuts out the line with the total, or answers "none" if there is none, so two runs without
      // a total also count as equal.
      return at == std::string::npos ? std::string("none") : debug.substr(at, debug.find('\n', at) - at);
    };
    EXPECT_EQ(leaked(many.debug), leaked(one.debug));
  }
}

}  // namespace
