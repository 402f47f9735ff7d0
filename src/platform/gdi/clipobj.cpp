// Clip objects and their paths: each clip that a test scripted answers its
// rectangles one enumeration at a time and makes a path object of its
// scripted records; a clip without a script has no rectangles and no path.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/winddi.h"

// The engine's path object: the public record first, then the records of
// the enumeration.
struct EnginePath {
  // The address of this member is the handle that callers hold and the key in State::paths.
  PATHOBJ object{};
  std::vector<gdi_testing::ScriptedPathRecord> records;
  size_t next = 0;
};

namespace {

// A script with its read position; the position belongs to the clip, so two enumerations of one
// clip share it.
struct ClipState {
  gdi_testing::ClipScript script;
  size_t nextRectangle = 0;
};

// The mutex guards all the other members. `deleted` only grows: clearing the scripts resets
// neither it nor the live paths.
struct State {
  std::mutex mutex;
  std::map<const CLIPOBJ*, ClipState> clips;
  std::map<const PATHOBJ*, std::unique_ptr<EnginePath>> paths;
  size_t deleted = 0;
};

State& S() {
  static State state;
  return state;
}

// The result points into the map, so it may be used only while the caller holds the lock.
ClipState* Find(const CLIPOBJ* clip) {
  auto it = S().clips.find(clip);
  return it == S().clips.end() ? nullptr : &it->second;
}

EnginePath* FindPath(const PATHOBJ* path) {
  auto it = S().paths.find(path);
  return it == S().paths.end() ? nullptr : it->second.get();
}

}  // namespace

extern "C" {

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL /*bAll*/, ULONG iType, ULONG /*iDirection*/,
                         ULONG cLimit) {
  std::lock_guard<std::mutex> lock(S().mutex);
  ClipState* clip = Find(pco);
  if (clip == nullptr || iType != CT_RECTANGLES) return 0;
  clip->nextRectangle = 0;
  const size_t count = clip->script.rectangles.size();
  // With 5 rectangles, a limit of 10 answers 5 and a limit of 4 answers 0xFFFFFFFF. The limit
  // affects only this answer, not what CLIPOBJ_bEnum delivers.
  return count > cLimit ? 0xFFFFFFFFu : static_cast<ULONG>(count);
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  if (pul == nullptr || cj < sizeof(ULONG)) return FALSE;
  auto* out = reinterpret_cast<ENUMRECTS*>(pul);
  // Set before the lookup, so that an unknown clip leaves a count of zero.
  out->c = 0;
  std::lock_guard<std::mutex> lock(S().mutex);
  ClipState* clip = Find(pco);
  if (clip == nullptr) return FALSE;
  // The buffer holds the count and then whole rectangles: 40 bytes less 4 leave room for two of 16
  // bytes.
  const size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
  const auto& rectangles = clip->script.rectangles;
  while (out->c < room && clip->nextRectangle < rectangles.size()) {
    std::memcpy(&out->arcl[0] + out->c, &rectangles[clip->nextRectangle], sizeof(RECTL));
    ++out->c;
    ++clip->nextRectangle;
  }
  // TRUE means that more are waiting. Five rectangles read two at a time come as 2, 2 and 1 with
  // TRUE, TRUE and FALSE, so the batch that comes with FALSE still has to be used.
  return clip->nextRectangle < rectangles.size() ? TRUE : FALSE;
}

// Each call makes a separate path with its own copy of the records, so scripting the clip again
// does not change it. It lives until EngDeletePath.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  std::lock_guard<std::mutex> lock(S().mutex);
  ClipState* clip = Find(pco);
  if (clip == nullptr || !clip->script.hasPath) return nullptr;
  auto path = std::make_unique<EnginePath>();
  path->records = clip->script.path;
  path->object.cCurves = static_cast<ULONG>(path->records.size());
  // Taken before the move: the unique_ptr changes hands, but the object stays at its address.
  PATHOBJ* object = &path->object;
  S().paths.emplace(object, std::move(path));
  return object;
}

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (EnginePath* path = FindPath(ppo)) path->next = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (ppd == nullptr) return FALSE;
  *ppd = PATHDATA{};
  std::lock_guard<std::mutex> lock(S().mutex);
  EnginePath* path = FindPath(ppo);
  if (path == nullptr || path->next >= path->records.size()) return FALSE;
  auto& record = path->records[path->next++];
  ppd->flags = record.flags;
  ppd->count = static_cast<ULONG>(record.points.size());
  // Points into the path's own records, so the points stay valid until the path is deleted.
  ppd->pptfx = record.points.empty() ? nullptr : record.points.data();
  // As with rectangles, the last record arrives together with FALSE; a count of 0 and a null
  // pointer mark an enumeration with nothing left.
  return path->next < path->records.size() ? TRUE : FALSE;
}

void EngDeletePath(PATHOBJ* ppo) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Only a path found in the table counts as a deletion, so NULL or a second delete changes
  // nothing.
  if (S().paths.erase(ppo) != 0) ++S().deleted;
}

}  // extern "C"

namespace gdi_testing {

void ScriptClip(const CLIPOBJ* clip, const ClipScript& script) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Replaces an earlier script and starts its enumeration at the first rectangle.
  S().clips[clip] = ClipState{script, 0};
}

void ClearClipScripts() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().clips.clear();
}

size_t LivePathCount() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().paths.size();
}

size_t DeletedPathCount() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().deleted;
}

}  // namespace gdi_testing
