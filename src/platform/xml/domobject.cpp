/*
 * Keeps one atomic, process-wide count of live DOM objects, changed through the two hooks that
 * DomObject hands to its base class.
 */
#include "platform/xml/domobject.h"

#include <atomic>

#include "platform/xml/xml_testing.h"

namespace xmldom {
namespace {
std::atomic<size_t> g_liveObjects{0};
}  // namespace

void CountObjectCreated() { g_liveObjects.fetch_add(1); }
void CountObjectDestroyed() { g_liveObjects.fetch_sub(1); }

}  // namespace xmldom

namespace xml_testing {
size_t LiveObjectCount() { return xmldom::g_liveObjects.load(); }
}  // namespace xml_testing
