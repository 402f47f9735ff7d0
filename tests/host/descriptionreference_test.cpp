// The reference of the printer and job descriptions (docs/descriptions.md)
// against the readers: it describes exactly the tables and keys that the
// readers take, each of its examples reads through the real reader, and
// together they show every key.  The README's descriptions read as well.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/descriptionreader.h"
#include "host/jobdescription.h"
#include "host/printerdescription.h"

namespace {

using host::DescriptionReader;
using host::DescriptionTable;

std::string SourceFile(const std::string& name) {
  return std::string(QV_TEST_DATA_DIR) + "/../../" + name;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TomlBlock {
  size_t line = 0;  // of the opening fence
  std::string text;
};

// What a markdown page says of one description: the tables its headings
// name, the keys of each "| Key |" table under them, and its TOML blocks.
struct DescribedTables {
  std::map<std::string, std::set<std::string>> keys;  // table path -> keys
  std::vector<TomlBlock> examples;
};

// The table paths that a heading names: each `[a.b]` or `[[a.b]]` in
// backticks gives "a.b"; a heading that names none is about the top level.
std::vector<std::string> HeadingPaths(const std::string& heading) {
  std::vector<std::string> paths;
  size_t at = 0;
  while ((at = heading.find("`[", at)) != std::string::npos) {
    const size_t end = heading.find('`', at + 1);
    if (end == std::string::npos) break;
    std::string inner = heading.substr(at + 1, end - at - 1);
    while (!inner.empty() && inner.front() == '[') inner.erase(0, 1);
    while (!inner.empty() && inner.back() == ']') inner.pop_back();
    paths.push_back(inner);
    at = end + 1;
  }
  if (paths.empty()) paths.push_back("");
  return paths;
}

// Splits a page into its "## " sections by title.
std::map<std::string, DescribedTables> ReadPage(const std::string& text) {
  std::map<std::string, DescribedTables> sections;
  DescribedTables* section = nullptr;
  std::vector<std::string> paths;
  bool inKeyTable = false;
  bool inCode = false;
  TomlBlock block;
  std::istringstream in(text);
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (inCode) {
      if (line.rfind("```", 0) == 0) {
        inCode = false;
        if (section != nullptr && block.line > 0) section->examples.push_back(block);
      } else if (block.line > 0) {
        block.text += line + "\n";
      }
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      inCode = true;
      block = TomlBlock{};
      if (line == "```toml") block.line = number;
      continue;
    }
    if (line.rfind("## ", 0) == 0) {
      section = &sections[line.substr(3)];
      paths = {""};
      inKeyTable = false;
      continue;
    }
    if (line.rfind("### ", 0) == 0) {
      paths = HeadingPaths(line);
      if (section != nullptr) {
        for (const std::string& p : paths) section->keys[p];
      }
      inKeyTable = false;
      continue;
    }
    if (line.rfind("| Key |", 0) == 0) {
      inKeyTable = true;
      continue;
    }
    if (line.rfind("|", 0) != 0) {
      inKeyTable = false;
      continue;
    }
    if (inKeyTable && section != nullptr && line.rfind("| `", 0) == 0) {
      const size_t end = line.find('`', 3);
      const std::string key = line.substr(3, end - 3);
      for (const std::string& p : paths) {
        EXPECT_TRUE(section->keys[p].insert(key).second)
            << "key '" << key << "' of table '" << p << "' is described twice";
      }
    }
  }
  EXPECT_FALSE(inCode) << "a code block is not closed";
  return sections;
}

const DescriptionTable* FindTable(std::span<const DescriptionTable> tables,
                                  const std::string& path) {
  for (const DescriptionTable& t : tables) {
    if (t.path == path) return &t;
  }
  return nullptr;
}

std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Every (table path, key) that a parsed description holds, into `out`;
// the names inside open tables are not keys.
void CollectKeys(std::span<const DescriptionTable> tables, const toml::table& t,
                 const std::string& path, std::set<std::pair<std::string, std::string>>* out) {
  const DescriptionTable* table = FindTable(tables, path);
  if (table != nullptr && table->open) return;
  for (const auto& [key, node] : t) {
    out->insert({path, std::string(key.str())});
    const std::string inner = Join(path, key.str());
    if (node.is_table()) CollectKeys(tables, *node.as_table(), inner, out);
    if (node.is_array_of_tables()) {
      for (const toml::node& e : *node.as_array()) CollectKeys(tables, *e.as_table(), inner, out);
    }
  }
}

bool IsPrinterDescription(const TomlBlock& block) {
  return block.text.rfind("[printer]\n", 0) == 0 ||
         block.text.find("\n[printer]\n") != std::string::npos;
}

// Reads a block through the printer or the job reader; the problem, if any.
std::string ReadBlock(const std::string& file, const TomlBlock& block, const toml::table** root,
                      DescriptionReader* reader) {
  const std::string name = file + ":" + std::to_string(block.line);
  if (!reader->LoadText(block.text, name)) return reader->Error().Text();
  const bool ok = IsPrinterDescription(block) ? host::ReadPrinterDescription(*reader).has_value()
                                              : host::ReadJobDescription(*reader).has_value();
  if (!ok) return reader->Error().Text();
  *root = &reader->Root();
  return "";
}

class DescriptionReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string text = ReadText(SourceFile("docs/descriptions.md"));
    ASSERT_FALSE(text.empty()) << "docs/descriptions.md is missing";
    page_ = new std::map<std::string, DescribedTables>(ReadPage(text));
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }

  // The tables and keys of one description: as described, and as read.
  static void ExpectSameTables(const std::string& title, std::span<const DescriptionTable> tables) {
    ASSERT_TRUE(page_->count(title)) << "no section '## " << title << "'";
    const DescribedTables& described = page_->at(title);
    for (const DescriptionTable& t : tables) {
      const std::string path(t.path);
      auto it = described.keys.find(path);
      ASSERT_NE(it, described.keys.end()) << title << ": table '" << path << "' is not described";
      std::set<std::string> read;
      for (std::string_view k : t.keys) read.insert(std::string(k));
      for (const std::string& k : read) {
        EXPECT_TRUE(it->second.count(k))
            << title << ": key '" << k << "' of '" << path << "' is read but not described";
      }
      for (const std::string& k : it->second) {
        EXPECT_TRUE(read.count(k))
            << title << ": key '" << k << "' of '" << path << "' is described but not read";
      }
    }
    for (const auto& [path, keys] : described.keys) {
      EXPECT_NE(FindTable(tables, path), nullptr)
          << title << ": table '" << path << "' is described but not read";
    }
  }

  // Every example of the description reads, and together they show every
  // key of every table.
  static void ExpectExamplesShowEveryKey(const std::string& title,
                                         std::span<const DescriptionTable> tables) {
    ASSERT_TRUE(page_->count(title)) << "no section '## " << title << "'";
    const DescribedTables& described = page_->at(title);
    ASSERT_FALSE(described.examples.empty()) << title << ": no ```toml example";
    std::set<std::pair<std::string, std::string>> shown;
    for (const TomlBlock& block : described.examples) {
      DescriptionReader reader;
      const toml::table* root = nullptr;
      const std::string problem = ReadBlock("docs/descriptions.md", block, &root, &reader);
      ASSERT_EQ(problem, "");
      CollectKeys(tables, *root, "", &shown);
    }
    for (const DescriptionTable& t : tables) {
      for (std::string_view k : t.keys) {
        EXPECT_TRUE(shown.count({std::string(t.path), std::string(k)}))
            << title << ": no example shows key '" << k << "' of '" << t.path << "'";
      }
    }
  }

  static std::map<std::string, DescribedTables>* page_;
};

std::map<std::string, DescribedTables>* DescriptionReference::page_ = nullptr;

TEST_F(DescriptionReference, DescribesEveryTableAndKeyOfThePrinterReader) {
  ExpectSameTables("Printer description", host::PrinterDescriptionTables());
}

TEST_F(DescriptionReference, DescribesEveryTableAndKeyOfTheJobReader) {
  ExpectSameTables("Job description", host::JobDescriptionTables());
}

TEST_F(DescriptionReference, PrinterExamplesReadAndShowEveryKey) {
  ExpectExamplesShowEveryKey("Printer description", host::PrinterDescriptionTables());
}

TEST_F(DescriptionReference, JobExamplesReadAndShowEveryKey) {
  ExpectExamplesShowEveryKey("Job description", host::JobDescriptionTables());
}

// The page's reading: headings name their tables, only "| Key |" tables
// give keys, and a code block holds no headings.
TEST(DescriptionReferencePage, HeadingsNameTheirTables) {
  const auto page = ReadPage(
      "## Job description\n"
      "### The top level\n"
      "| Key | Type |\n|---|---|\n| `job` | table |\n\n"
      "### `[job.storage]` and `[[page.draw]]`\n"
      "| Key | Type |\n|---|---|\n| `mode` | text |\n"
      "\n| Name | Meaning |\n|---|---|\n| `photo` | not a key |\n"
      "```toml\n### not a heading\n[[page]]\n```\n");
  const DescribedTables& job = page.at("Job description");
  EXPECT_EQ(job.keys.at(""), (std::set<std::string>{"job"}));
  EXPECT_EQ(job.keys.at("job.storage"), (std::set<std::string>{"mode"}));
  EXPECT_EQ(job.keys.at("page.draw"), (std::set<std::string>{"mode"}));
  ASSERT_EQ(job.examples.size(), 1u);
  EXPECT_EQ(job.examples[0].line, 15u);
  EXPECT_EQ(job.examples[0].text, "### not a heading\n[[page]]\n");
}

// The descriptions in the README read through the real readers.
TEST(DescriptionReferencePage, ReadmeDescriptionsRead) {
  const std::string text = ReadText(SourceFile("README.md"));
  ASSERT_FALSE(text.empty());
  size_t blocks = 0, printers = 0;
  for (const auto& [title, section] : ReadPage(text)) {
    for (const TomlBlock& block : section.examples) {
      DescriptionReader reader;
      const toml::table* root = nullptr;
      EXPECT_EQ(ReadBlock("README.md", block, &root, &reader), "");
      ++blocks;
      printers += IsPrinterDescription(block) ? 1 : 0;
    }
  }
  EXPECT_GE(printers, 1u);
  EXPECT_GE(blocks, 2u);
}

}  // namespace
