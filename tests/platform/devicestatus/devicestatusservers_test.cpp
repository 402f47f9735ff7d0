/*
 * Tests the device status COM classes against a simulated printer. The fixture describes a device,
 * registers the classes and, in Connect, creates a connection and a request and opens the
 * connection. A test adds numbered items to the request, passes it to Get or Set on the
 * connection, and then reads status and value per item. Tests that need a different device must
 * change device_ before Connect, which is where it is handed over. TearDown checks that no object
 * and no task memory block is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/devicestatus/devicestatus.h"
#include "platform/devicestatus/devicestatus_testing.h"
#include "shared/com/comref.h"

namespace {

using devicestatus_testing::DeviceValue;

constexpr char16_t kPrinter[] = u"QV Office";
constexpr char16_t kSerial[] = u"1.3.6.1.4.1.219.2.3.9.4.2.1.1.3.3.0";
constexpr char16_t kMissing[] = u"1.1.1";

class DeviceStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    devicestatus_testing::Reset();
    devicestatus_testing::RegisterDeviceStatusClasses();
    device_.values[kSerial] = DeviceValue{4, {'S', 'N'}};
    device_.values[devicestatus_testing::kConsoleLocalization] = DeviceValue{2, {3, 0, 0, 0}};
    // Taken after registration, so blocks already live at this point are not held against the
    // test.
    taskBlocks_ = com_testing::LiveTaskBlockCount();
  }
  void TearDown() override {
    // The references must go before the object count is checked and before CoUninitialize ends the
    // apartment they were created in.
    connection_.Reset();
    request_.Reset();
    EXPECT_EQ(devicestatus_testing::LiveObjectCount(), 0);
    EXPECT_EQ(com_testing::LiveTaskBlockCount(), taskBlocks_);
    devicestatus_testing::Reset();
    CoUninitialize();
  }
  void Connect() {
    devicestatus_testing::SetDevice(kPrinter, device_);
    ASSERT_EQ(CoCreateInstance(CLSID_QVDeviceConnection, nullptr, CLSCTX_ALL,
                               IID_IQVDeviceConnection, connection_.OutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_QVDeviceRequest, nullptr, CLSCTX_ALL, IID_IQVDeviceRequest,
                               request_.OutVoid()),
              S_OK);
    // The name differs from kPrinter in case, so opening also shows that printer names match
    // regardless of case.
    ASSERT_EQ(connection_->Open(u"qv office"), S_OK);
  }

  devicestatus_testing::Device device_;
  ComRef<IQVDeviceConnection> connection_;
  ComRef<IQVDeviceRequest> request_;
  long taskBlocks_ = 0;
};

TEST_F(DeviceStatusTest, GetAnswersTheItemsTheDeviceKnows) {
  Connect();
  ASSERT_EQ(request_->Add(0, kSerial), S_OK);
  ASSERT_EQ(request_->Add(1, kMissing), S_OK);
  // The call as a whole succeeds although the device lacks item 1; the failure shows up in that
  // item's own status.
  ASSERT_EQ(connection_->Get(request_.Get()), S_OK);
  HRESULT status = E_FAIL;
  ASSERT_EQ(request_->GetStatus(0, &status), S_OK);
  EXPECT_EQ(status, S_OK);
  ASSERT_EQ(request_->GetStatus(1, &status), S_OK);
  EXPECT_NE(status, S_OK);
  BYTE type = 0;
  BYTE* data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(request_->GetValue(0, &type, &data, &size), S_OK);
  EXPECT_EQ(type, 4);
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(data[0], 'S');
  // The caller owns the returned block. Without this the count in TearDown would be one too high.
  CoTaskMemFree(data);
  // An item without a value still answers S_OK, and must overwrite the pointer, which at this
  // point refers to the freed block.
  ASSERT_EQ(request_->GetValue(1, &type, &data, &size), S_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(request_->GetStatus(2, &status), E_INVALIDARG);
  // The single entry equals the localization value 3 that SetUp gave the device.
  EXPECT_EQ(devicestatus_testing::LanguagesSeen(kPrinter), std::vector<BYTE>{3});
}

TEST_F(DeviceStatusTest, SetWritesTheValuesSetInTheRequest) {
  Connect();
  // Stored as four bytes, low byte first: 01 00 00 00.
  const DWORD one = 1;
  ASSERT_EQ(request_->Add(0, devicestatus_testing::kConsoleLocalization), S_OK);
  ASSERT_EQ(request_->SetValue(0, kDeviceValueNumber, &one, sizeof one), S_OK);
  ASSERT_EQ(connection_->Set(request_.Get()), S_OK);
  EXPECT_EQ(
      devicestatus_testing::ValueOf(kPrinter, devicestatus_testing::kConsoleLocalization)->data,
      (std::vector<BYTE>{1, 0, 0, 0}));
  // No item 5 was added, so there is nothing to set.
  EXPECT_EQ(request_->SetValue(5, kDeviceValueNumber, &one, sizeof one), E_INVALIDARG);
  EXPECT_EQ(connection_->Close(), S_OK);
  EXPECT_EQ(connection_->Get(request_.Get()), E_UNEXPECTED);
  // Refused calls are logged too: SetValue on item 5 and the Get after Close both appear.
  const std::vector<std::string> expected = {"Open(qv office)",
                                             "Add(0, 1.3.6.1.2.1.43.5.1.1.10.1)",
                                             "SetValue(0, 2, 01 00 00 00)",
                                             "Set",
                                             "SetValue(5, 2, 01 00 00 00)",
                                             "Close",
                                             "Get"};
  EXPECT_EQ(devicestatus_testing::CallLog(), expected);
}

TEST_F(DeviceStatusTest, ScriptedFailuresAndUnknownPrinters) {
  // With 1 and 1, the first Get passes, the second fails and the third passes again.
  device_.failures.push_back({"Get", E_FAIL, 1, 1});
  Connect();
  ASSERT_EQ(request_->Add(0, kSerial), S_OK);
  EXPECT_EQ(connection_->Get(request_.Get()), S_OK);
  EXPECT_EQ(connection_->Get(request_.Get()), E_FAIL);
  EXPECT_EQ(connection_->Get(request_.Get()), S_OK);
  // Entries 0 to 2 are Open, Add and the first Get, so the failed one is entry 3.
  EXPECT_EQ(devicestatus_testing::CallLog()[3], "Get failed");

  // A local reference, released when the test body ends and thus before TearDown counts the
  // objects.
  ComRef<IQVDeviceConnection> other;
  ASSERT_EQ(CoCreateInstance(CLSID_QVDeviceConnection, nullptr, CLSCTX_ALL, IID_IQVDeviceConnection,
                             other.OutVoid()),
            S_OK);
  EXPECT_EQ(other->Open(u"Another Printer"), E_FAIL);
  EXPECT_EQ(other->Unused4(), E_NOTIMPL);

  ComRef<IQVDeviceProbe> probe;
  ASSERT_EQ(CoCreateInstance(CLSID_QVDeviceProbe, nullptr, CLSCTX_ALL, IID_IQVDeviceProbe,
                             probe.OutVoid()),
            S_OK);
  LONG value = 0;
  LONG second = 0;
  EXPECT_EQ(probe->Probe(kPrinter, u"IP_10.1.2.3", &value, &second), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(probe->Probe(u"Another Printer", u"LPT1:", &value, &second), E_FAIL);
}

}  // namespace
