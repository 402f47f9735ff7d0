// The scene of the component-file tests: a temporary drive C, a printer
// whose driver lists the dependent files a test gives, the component INI
// file written from a test's lines, the stand-in event component and
// device-status library installed in the driver folder, and the plug-in's
// TrackedMalloc blocks recorded so that a test sees every one freed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/support/tempwinroot.h"

namespace componentscene {

constexpr char16_t kPrinterName[] = u"QV Office";
constexpr char16_t kDriverName[] = u"QV Universal PCL XL";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr char16_t kPortName[] = u"IP_10.1.2.3";

// A file of the driver folder.
std::u16string InDriverFolder(const std::u16string& fileName);

class ComponentScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The driver's dependent files (full paths, or file names in the driver
  // folder when they hold no "\"); replaces the list of the scene's
  // driver, which starts with the plug-in alone.
  void SetDependentFiles(const std::vector<std::u16string>& files);
  // The INI file "QVKCOMP.INI" in the driver folder holding `lines`,
  // added to the dependent files when `listed`.
  void WriteIni(const std::vector<std::string>& lines, bool listed = true);
  void WriteFile(const std::u16string& windowsPath, const std::string& bytes);
  // Puts a built stand-in (standins/<name>/<variant>/<name>.so) into the
  // driver folder.
  void Install(const std::string& name, const std::string& variant);

  // The printer, reopened after scene changes to the printer definition.
  HANDLE printer() const { return printer_; }
  void ReplacePrinter(const std::u16string& port, const std::u16string& printProcessor,
                      const std::u16string& datatype, DWORD attributes);

  // Blocks the plug-in took and has not freed.
  size_t LiveBlocks() const { return recorder_->LiveBlocks(); }
  allocationrecorder::State& allocations() { return recorder_->state(); }

  testsupport::TempWindowsRoot root_;

 private:
  void OpenPrinter();

  std::vector<std::u16string> dependentFiles_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<allocationrecorder::Scope> recorder_;
};

}  // namespace componentscene
