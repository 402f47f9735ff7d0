// The usage-data client: at the end of a document it hands the usage
// collector a small record (the device's serial number and model, the
// printing application's name and a count).
//
// One object serves one document on the thread that ends it:
//
//   construct; CreateCollector(); only when that answers TRUE: SetAppName,
//   SetModel, SetSerialNumber, SetCount, Send; delete in every case.
//
// CreateCollector initialises COM on the thread through its record of COM
// initialisations and the destructor balances it, so the thread's COM state
// is left as it was found.  When the collector's class is not registered or
// COM cannot be initialised, nothing is sent.
//
// Exceptions raised inside (CVelkoException from the texts, anything else)
// leave unchanged after the operation freed what it held; the caller
// decides what becomes of them.
#pragma once

#include "platform/base/windef.h"
#include "platform/usagecollector/usagecollector.h"
#include "shared/com/comref.h"
#include "shared/strings/velkostring.h"

class COrlaClient {
 public:
  COrlaClient() = default;
  // Releases the collector, then balances the COM initialisation of
  // CreateCollector (none when it was never called).
  virtual ~COrlaClient();
  COrlaClient(const COrlaClient&) = delete;
  COrlaClient& operator=(const COrlaClient&) = delete;

  // Sends the record when a collector is held; always TRUE.
  virtual BOOL Send();
  // Initialises COM on the thread and creates the collector; TRUE when a
  // collector came back.  Only the first call initialises COM; a later one
  // answers whether a collector is held.
  virtual BOOL CreateCollector();
  // An empty text stands for "9999999999", "UnknownModel" and
  // "UnknownAppName" respectively.
  virtual void SetSerialNumber(const CVelkoString& serialNumber);
  virtual void SetModel(const CVelkoString& model);
  virtual void SetAppName(const CVelkoString& appName);
  virtual void SetCount(LONG count);

 private:
  CVelkoString m_serialNumber;
  CVelkoString m_model;
  CVelkoString m_appName;
  LONG m_count = 0;
  ComRef<IQVUsageCollector> m_collector;
  BOOL m_comInitialized = FALSE;  // the thread's initialisation succeeded
  bool m_comInitAttempted = false;
};
