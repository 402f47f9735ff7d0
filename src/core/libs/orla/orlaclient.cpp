#include "core/libs/orla/orlaclient.h"

#include "platform/base/winerror.h"
#include "platform/com/combase.h"
#include "shared/com/bstrtext.h"
#include "shared/com/cominittracker.h"

namespace {

// The record's item numbers.
constexpr LONG kKeyItem = 0;
constexpr LONG kCountItem = 1;
constexpr LONG kAppNameItem = 2;

void AssignOrDefault(CVelkoString& field, const CVelkoString& text, const char* fallback) {
  field = text;
  if (field == CVelkoString()) field = fallback;
}

}  // namespace

COrlaClient::~COrlaClient() {
  m_count = 0;
  // The collector goes before COM is left on the thread.
  m_collector.Reset();
  if (m_comInitAttempted) ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize();
}

BOOL COrlaClient::CreateCollector() {
  if (m_comInitAttempted) return m_collector ? TRUE : FALSE;
  m_comInitAttempted = true;
  const HRESULT hr = ComInitForCurrentThread(__FILE__, __LINE__).Initialize();
  m_comInitialized = (hr == S_OK || hr == S_FALSE) ? TRUE : FALSE;
  if (!m_comInitialized) return FALSE;
  const HRESULT created = CoCreateInstance(CLSID_QVUsageCollector, nullptr, CLSCTX_SERVER,
                                           IID_IQVUsageCollector, m_collector.OutVoid());
  if (FAILED(created)) m_collector.Reset();
  return m_collector ? TRUE : FALSE;
}

void COrlaClient::SetSerialNumber(const CVelkoString& serialNumber) {
  AssignOrDefault(m_serialNumber, serialNumber, "9999999999");
}

void COrlaClient::SetModel(const CVelkoString& model) {
  AssignOrDefault(m_model, model, "UnknownModel");
}

void COrlaClient::SetAppName(const CVelkoString& appName) {
  AssignOrDefault(m_appName, appName, "UnknownAppName");
}

void COrlaClient::SetCount(LONG count) { m_count = count; }

BOOL COrlaClient::Send() {
  if (!m_collector) return TRUE;
  const CVelkoString key = m_serialNumber + u"#" + m_model;
  // Both texts are freed on every way out, exceptions included.
  const BstrText keyText(key.GetWide());
  const BstrText appNameText(m_appName.GetWide());
  // Without memory for the texts the record would go out with empty items;
  // it is not sent at all.
  if (keyText.Get() == nullptr || appNameText.Get() == nullptr) return TRUE;
  m_collector->SetKeyText(kKeyItem, keyText.Get());
  m_collector->SetItemText(kAppNameItem, appNameText.Get());
  m_collector->SetItemValue(kCountItem, m_count);
  LONG flags = 0;
  m_collector->Complete(&flags);
  m_collector->Submit();
  return TRUE;
}
