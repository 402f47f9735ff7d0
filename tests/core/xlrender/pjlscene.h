// The scene of the PJL writer tests: a temporary drive C, one printer with
// one job in the stand-in spooler, a device object whose block writes
// through Unidrv's helper into a spool sink, and the registry, sockets,
// clock, locale and machine facts back at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/xlrender/oempdev.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/support/tempwinroot.h"

namespace pjlscene {

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kGuid[] = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
constexpr DWORD kJobId = 17;

// Encoding indices of the block (kPJLEncodingKeywords).
constexpr DWORD kEncoding7Bit = 2;
constexpr DWORD kEncodingUtf8 = 1;
constexpr DWORD kEncoding8Bit = 3;

class PJLScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The job of the scene's printer (replaced when added again).
  void AddJob(const spooler_testing::JobDef& job);
  spooler_testing::JobDef DefaultJob() const;
  // The printer's restricted-user GUID in its printer data.
  void SetGuid(const std::u16string& guid = kGuid);
  // The NetWare user-name file with this name.
  void SetNetWareUserName(const std::string& name);

  OEMPDEV& block() { return *block_; }
  PrivateDevmode& settings() { return block_->abSettings; }
  std::string Spooled() const;

  testsupport::TempWindowsRoot root_;
  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  std::unique_ptr<OEMPDEV> block_;
  HANDLE printer_ = nullptr;
  CQVCommon common_;
};

}  // namespace pjlscene
