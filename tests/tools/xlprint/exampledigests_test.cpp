// The streams of the built-in sample and of every example job, printed with
// --reproducible, against the SHA-256 digests checked in beside the tests.
// A change that means to change what the plug-in or the host writes updates
// the digests (run this test with QV_WRITE_EXAMPLE_DIGESTS=1 and review the
// difference); any other change must leave every stream byte for byte.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/xlprint/xlprintrun.h"

namespace {

using xlprinttest::ExamplesDir;
using xlprinttest::ReadBytes;
using xlprinttest::RunXlprint;
using xlprinttest::TempDir;

const std::string kDigestFile = std::string(QV_TEST_DATA_DIR) + "/xlprint/exampledigests.txt";
const std::string kBuiltInSample = "(built-in sample)";

std::string Sha256(const std::vector<std::uint8_t>& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr), 1);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// The jobs: the built-in sample, then every job in examples/ in name order,
// each on the sample printer.
std::vector<std::string> Jobs() {
  std::vector<std::string> jobs;
  for (const auto& e : std::filesystem::directory_iterator(ExamplesDir())) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".toml" && name != "printer.toml") jobs.push_back(name);
  }
  std::sort(jobs.begin(), jobs.end());
  jobs.insert(jobs.begin(), kBuiltInSample);
  return jobs;
}

std::map<std::string, std::string> CheckedIn() {
  std::map<std::string, std::string> digests;
  std::ifstream in(kDigestFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t gap = line.find("  ");
    if (gap == std::string::npos) continue;
    digests[line.substr(gap + 2)] = line.substr(0, gap);
  }
  return digests;
}

TEST(ExampleDigests, EveryExampleStreamIsTheCheckedInOne) {
  const std::vector<std::string> jobs = Jobs();
  ASSERT_GE(jobs.size(), 2u) << "no examples found in " << ExamplesDir();
  std::map<std::string, std::string> now;
  for (const std::string& job : jobs) {
    TempDir dir;
    std::vector<std::string> args = {"--reproducible", "--quiet", "-o", dir.File("out.pxl")};
    if (job != kBuiltInSample) {
      args.insert(args.end(), {"--printer", ExamplesDir() + "/printer.toml", "--job", ExamplesDir() + "/" + job});
    }
    const xlprinttest::Run run = RunXlprint(args);
    ASSERT_EQ(run.status, 0) << job << ": " << run.err;
    now[job] = Sha256(ReadBytes(dir.File("out.pxl")));
  }
  if (std::getenv("QV_WRITE_EXAMPLE_DIGESTS") != nullptr) {
    std::ofstream out(kDigestFile, std::ios::trunc);
    out << "# SHA-256 of each example's stream, printed with --reproducible on\n"
           "# examples/printer.toml; written by the ExampleDigests test with\n"
           "# QV_WRITE_EXAMPLE_DIGESTS=1.\n";
    for (const std::string& job : jobs) out << now[job] << "  " << job << "\n";
    ASSERT_TRUE(out.good()) << "cannot write " << kDigestFile;
    return;
  }
  const std::map<std::string, std::string> was = CheckedIn();
  for (const std::string& job : jobs) {
    const auto it = was.find(job);
    ASSERT_NE(it, was.end()) << job << " has no checked-in digest in " << kDigestFile;
    EXPECT_EQ(now[job], it->second) << job << ": the stream changed (its new digest is shown); "
                                    << "a change that means to change output rewrites "
                                    << kDigestFile << " with QV_WRITE_EXAMPLE_DIGESTS=1";
  }
  EXPECT_EQ(was.size(), jobs.size()) << kDigestFile << " lists a job that is no longer an example";
}

}  // namespace
