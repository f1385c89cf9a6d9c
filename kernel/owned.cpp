#include "kernel/owned.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kernel/types.h"

// The groups beside the list.  Two entries are in one group when a chain of
// Own references joins them, in either direction; lost entries (mark 3)
// belong to none.  A transition can change the Own references only in the
// areas it can reach: those of the groups that its instance's variables and
// its input signal refer to when it starts, of the entries made during it,
// of the areas its Ref and Oref values reach, and of the entries released
// during it.  Those groups are marked dirty; the loop check after the
// transition runs over the dirty groups (and the groups their areas now
// refer to), in list order, and builds their groups anew.
//
// A clean group would give no report: it is unchanged since the check that
// built it, and that check marked as lost everything reachable from each
// loop it found, so running it again meets every reference as it did then,
// except that the loops it reported end at lost entries.  The reports are
// therefore those of a check over the whole list.  Changes made outside
// transitions (the monitor assigning values) are not bounded by one
// instance; after them the next check runs over the whole list.
struct xOwnGroup {
  xOwnEntry *first;  // members, linked through groupNext
  std::int32_t size;
  bool dirty;
  xOwnGroup *nextDirty;
};

xOwnEntry *xOwnList = nullptr;

namespace {

std::int32_t gCount = 0;
std::uint64_t gAge = 0;
std::uint32_t gWalk = 0;
xOwnGroup *gDirty = nullptr;
bool gInTransition = false;
bool gAllChanged = false;

// ---------------------------------------------------------------------------
// Index by address: open addressing with linear probing, at most half full.
// ---------------------------------------------------------------------------

xOwnEntry **gSlots = nullptr;
std::size_t gCapacity = 0;  // a power of two, or 0
std::size_t gUsed = 0;

std::size_t homeSlot(const void *data) {
  auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (gCapacity - 1);
}

void indexPut(xOwnEntry *entry) {
  std::size_t i = homeSlot(entry->data);
  while (gSlots[i]) i = (i + 1) & (gCapacity - 1);
  gSlots[i] = entry;
}

void indexInsert(xOwnEntry *entry) {
  if ((gUsed + 1) * 2 > gCapacity) {
    xOwnEntry **old = gSlots;
    const std::size_t oldCapacity = gCapacity;
    gCapacity = gCapacity ? gCapacity * 2 : 64;
    gSlots = static_cast<xOwnEntry **>(xAlloc(gCapacity * sizeof(xOwnEntry *)));
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i]) indexPut(old[i]);
    void *block = old;
    xFree(&block);
  }
  indexPut(entry);
  ++gUsed;
}

xOwnEntry *indexFind(const void *data) {
  if (!gCapacity || !data) return nullptr;
  for (std::size_t i = homeSlot(data); gSlots[i]; i = (i + 1) & (gCapacity - 1))
    if (gSlots[i]->data == data) return gSlots[i];
  return nullptr;
}

void indexErase(const xOwnEntry *entry) {
  const std::size_t mask = gCapacity - 1;
  std::size_t hole = homeSlot(entry->data);
  while (gSlots[hole] != entry) hole = (hole + 1) & mask;
  gSlots[hole] = nullptr;
  --gUsed;
  // Move back the entries of the probe run that the hole now cuts off
  // from their home slot.
  for (std::size_t j = (hole + 1) & mask; gSlots[j]; j = (j + 1) & mask) {
    const std::size_t home = homeSlot(gSlots[j]->data);
    const bool reachable = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (reachable) continue;
    gSlots[hole] = gSlots[j];
    gSlots[j] = nullptr;
    hole = j;
  }
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

void markDirty(xOwnGroup *group) {
  if (!group || group->dirty) return;
  group->dirty = true;
  group->nextDirty = gDirty;
  gDirty = group;
}

void groupAdd(xOwnGroup *group, xOwnEntry *entry) {
  entry->group = group;
  entry->groupPrev = nullptr;
  entry->groupNext = group->first;
  if (group->first) group->first->groupPrev = entry;
  group->first = entry;
  ++group->size;
}

void groupRemove(xOwnEntry *entry) {
  xOwnGroup *group = entry->group;
  if (entry->groupPrev) entry->groupPrev->groupNext = entry->groupNext;
  else group->first = entry->groupNext;
  if (entry->groupNext) entry->groupNext->groupPrev = entry->groupPrev;
  --group->size;
  entry->group = nullptr;
  entry->groupPrev = entry->groupNext = nullptr;
}

// Joins the groups of two entries (the smaller moves into the larger).
void groupJoin(xOwnEntry *a, xOwnEntry *b) {
  xOwnGroup *into = a->group, *from = b->group;
  if (!into || !from || into == from) return;
  if (into->size < from->size) std::swap(into, from);
  while (xOwnEntry *e = from->first) {
    groupRemove(e);
    groupAdd(into, e);
  }
  xFreeOf(from);
}

// Changes of the list outside a transition are not bounded by one
// instance: the next check runs over the whole list.
void noteChange() {
  if (!gInTransition) gAllChanged = true;
}

// ---------------------------------------------------------------------------
// Own values inside a value: through structs and arrays
// ---------------------------------------------------------------------------

void *at(void *base, std::int64_t offset) { return static_cast<char *>(base) + offset; }

bool mayHoldOwn(const xTypeDescriptor *type) {
  const xTypeDescriptor *d = type ? xResolveType(type) : nullptr;
  if (!d) return false;
  switch (d->sortClass) {
    case scOwn:
      return true;
    case scStruct: {
      const auto *s = static_cast<const xStructDescriptor *>(d);
      for (std::int32_t i = 0; i < s->componentCount; ++i)
        if (s->components[i].offset >= 0 && mayHoldOwn(s->components[i].type)) return true;
      return false;
    }
    case scArray:
    case scCarray:
      return mayHoldOwn(static_cast<const xArrayDescriptor *>(d)->element);
    default:
      return false;
  }
}

// Calls fn(area, own descriptor) for every Own value stored in the value,
// in component and element order (null areas included).
template <typename Fn>
void forEachOwn(void *value, const xTypeDescriptor *type, Fn &fn) {
  const xTypeDescriptor *d = type ? xResolveType(type) : nullptr;
  if (!d || !value) return;
  switch (d->sortClass) {
    case scOwn:
      fn(*static_cast<void **>(value), static_cast<const xRefDescriptor *>(d));
      return;
    case scStruct: {
      const auto *s = static_cast<const xStructDescriptor *>(d);
      for (std::int32_t i = 0; i < s->componentCount; ++i)
        if (s->components[i].offset >= 0) forEachOwn(at(value, s->components[i].offset), s->components[i].type, fn);
      return;
    }
    case scArray:
    case scCarray: {
      const auto *a = static_cast<const xArrayDescriptor *>(d);
      if (!mayHoldOwn(a->element)) return;
      const std::int64_t size = a->element->valueSize;
      for (std::int32_t i = 0; i < a->length; ++i) forEachOwn(at(value, i * size), a->element, fn);
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Variables of units
// ---------------------------------------------------------------------------

// Calls fn(variable node) for the Variable and FormalParameter children of
// the unit and of every node along its type chain.
template <typename Fn>
void forEachVariable(xEntityNode *unit, Fn &&fn) {
  for (xEntityNode *u = unit; u; u = xTypeChainNext(u))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::Variable || c->kind == xEntityKind::FormalParameter)
        fn(static_cast<const xVariableNode *>(c));
}

// The bytes a variable takes in its record: a parameter passed by
// reference holds the address of the actual variable.
std::int64_t slotSize(const xVariableNode *v) {
  if (v->paramFlags & 1) return static_cast<std::int64_t>(sizeof(void *));
  if (v->typeDescriptor) return v->typeDescriptor->valueSize;
  return v->sort ? v->sort->valueSize : 0;
}

std::int64_t extentOf(xEntityNode *unit) {
  std::int64_t extent = 0;
  forEachVariable(unit, [&](const xVariableNode *v) { extent = std::max(extent, v->offset + slotSize(v)); });
  return extent;
}

bool within(const void *record, xEntityNode *unit, const void *address) {
  const auto start = reinterpret_cast<std::uintptr_t>(record);
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  return a >= start && a - start < static_cast<std::uint64_t>(extentOf(unit));
}

// Calls fn(area, descriptor) for the Own values held in the variables of
// a record of the unit (not through parameters passed by reference: those
// are the caller's variables).
template <typename Fn>
void ownInRecord(void *record, xEntityNode *unit, Fn &fn) {
  forEachVariable(unit, [&](const xVariableNode *v) {
    if (!(v->paramFlags & 1)) forEachOwn(at(record, v->offset), v->typeDescriptor, fn);
  });
}

template <typename Fn>
void ownInActivations(xProcedureInstance *innermost, Fn &fn) {
  for (xProcedureInstance *p = innermost; p; p = p->caller) ownInRecord(p, p->procedure, fn);
}

// ---------------------------------------------------------------------------
// The loop check
// ---------------------------------------------------------------------------

// A visit of an area in search mode: the entries its Own values refer to
// are targets[begin, end), the next one to look at is targets[cursor].
struct Frame {
  std::size_t begin, cursor, end;
};
std::vector<xOwnEntry *> gTargets;
std::vector<Frame> gFrames;
std::vector<xOwnEntry *> gMarked;  // set to 1 during the current root's search

void collectTargets(xOwnEntry *entry, std::vector<xOwnEntry *> &into) {
  auto add = [&into](void *area, const xRefDescriptor *) {
    if (xOwnEntry *t = indexFind(area)) into.push_back(t);
  };
  forEachOwn(entry->data, entry->descriptor, add);
}

void reportLoop() {
  xHooks.print(xErrorHead);
  xHooks.print("\n");
  xHooks.print("During the previous transition a loop of own data has been created.\n");
  xHooks.print("This memory will be lost.\n");
  xHooks.print(xReportEndLine);
  xMonKernel.stopAfterError = 1;
  xStopCheckAtNextStep();
}

// Lost-data mode: every entry reached from the area of `from` that is not
// yet marked lost becomes so.
void markLost(xOwnEntry *from) {
  std::vector<xOwnEntry *> pending{from};
  std::vector<xOwnEntry *> targets;
  while (!pending.empty()) {
    xOwnEntry *e = pending.back();
    pending.pop_back();
    targets.clear();
    collectTargets(e, targets);
    for (xOwnEntry *t : targets)
      if (t->mark != 3) {
        t->mark = 3;
        pending.push_back(t);
      }
  }
}

void openFrame(xOwnEntry *entry) {
  Frame frame{gTargets.size(), gTargets.size(), 0};
  collectTargets(entry, gTargets);
  frame.end = gTargets.size();
  gFrames.push_back(frame);
}

// Search mode from one root (iterative: a chain of owned areas may be as
// long as the list).
void search(xOwnEntry *root) {
  openFrame(root);
  while (!gFrames.empty()) {
    Frame &frame = gFrames.back();
    if (frame.cursor == frame.end) {
      gTargets.resize(frame.begin);
      gFrames.pop_back();
      continue;
    }
    xOwnEntry *t = gTargets[frame.cursor++];
    if (t->mark == 0) {
      t->mark = 1;
      gMarked.push_back(t);
      openFrame(t);
    } else if (t->mark == 1) {
      reportLoop();
      t->mark = 3;
      markLost(t);
    }
  }
}

// The check over the given entries, which are in list order and closed
// under Own references (apart from lost entries).
void checkEntries(const std::vector<xOwnEntry *> &entries) {
  for (xOwnEntry *e : entries)
    if (e->mark <= 2) e->mark = 0;
  for (xOwnEntry *root : entries) {
    if (root->mark != 0) continue;
    search(root);
    for (xOwnEntry *e : gMarked)
      if (e->mark == 1) e->mark = 2;
    gMarked.clear();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

void xAddOwned(void *data, const xTypeDescriptor *descriptor) {
  auto *entry = xAllocOf<xOwnEntry>();
  entry->data = data;
  entry->descriptor = descriptor;
  entry->owner = xRunningInstance();
  entry->mark = 0;
  entry->age = ++gAge;
  entry->next = xOwnList;
  if (xOwnList) xOwnList->prev = entry;
  xOwnList = entry;
  ++gCount;
  indexInsert(entry);
  auto *group = xAllocOf<xOwnGroup>();
  groupAdd(group, entry);
  markDirty(group);
  noteChange();
}

std::int32_t xIsOwned(const void *data) { return indexFind(data) ? 1 : 0; }

xOwnEntry *xOwnEntryOf(const void *data) { return indexFind(data); }

void RemoveOwnList(const void *data) {
  if (!xOwnList) {
    xHooks.print("Internal error: OwnList 0 in RemoveOwnList\n");
    return;
  }
  xOwnEntry *entry = indexFind(data);
  if (!entry) {
    xHooks.print("Internal error: Object not found in RemoveOwnList\n");
    return;
  }
  indexErase(entry);
  if (entry->prev) entry->prev->next = entry->next;
  else xOwnList = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  --gCount;
  if (xOwnGroup *group = entry->group) {
    groupRemove(entry);
    markDirty(group);
  }
  noteChange();
  xFreeOf(entry);
}

std::int32_t xOwnListLength() { return gCount; }

void xResetOwnList() {
  // Empty groups are all dirty (a release marks its group): free the dirty
  // groups first, then the others through their members.
  for (xOwnGroup *g = gDirty; g;) {
    xOwnGroup *next = g->nextDirty;
    while (g->first) groupRemove(g->first);
    xFreeOf(g);
    g = next;
  }
  gDirty = nullptr;
  while (xOwnEntry *e = xOwnList) {
    if (xOwnGroup *g = e->group) {
      while (g->first) groupRemove(g->first);
      xFreeOf(g);
    }
    xOwnList = e->next;
    xFreeOf(e);
  }
  void *slots = gSlots;
  xFree(&slots);
  gSlots = nullptr;
  gCapacity = gUsed = 0;
  gCount = 0;
  gInTransition = false;
  gAllChanged = false;
}

// ---------------------------------------------------------------------------
// Owners
// ---------------------------------------------------------------------------

void xSetOwner(void *holder, const xTypeDescriptor *descriptor, std::int32_t toSignal) {
  xProcessInstance *owner = toSignal == 1 ? nullptr : xRunningInstance();
  // Each area is entered once per walk, so a loop of owned areas ends it.
  const std::uint32_t walk = ++gWalk;
  std::vector<std::pair<void *, const xTypeDescriptor *>> pending;
  auto reach = [&](void *area, const xRefDescriptor *own) {
    xOwnEntry *e = indexFind(area);
    if (!e || e->walk == walk) return;
    e->walk = walk;
    e->owner = owner;
    pending.emplace_back(area, own->referenced);
  };
  forEachOwn(holder, descriptor, reach);
  while (!pending.empty()) {
    const auto [area, type] = pending.back();
    pending.pop_back();
    forEachOwn(area, type, reach);
  }
}

// ---------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------

bool xInsideRunningInstance(const void *address) {
  xProcessInstance *running = xRunningInstance();
  if (!running) return false;
  if (within(running, running->process, address)) return true;
  xServiceInstance *srv = running->ActiveSrv;
  if (srv && within(srv, srv->service, address)) return true;
  for (xProcedureInstance *p = running->activeProcedure; p; p = p->caller)
    if (within(p, p->procedure, address)) return true;
  if (srv)
    for (xProcedureInstance *p = srv->activeProcedure; p; p = p->caller)
      if (within(p, p->procedure, address)) return true;
  return false;
}

void xCheckReference(const void *address) {
  xProcessInstance *running = xRunningInstance();
  if (xOwnEntry *entry = indexFind(address)) {
    // The transition may change the area through the reference.
    markDirty(entry->group);
    if (entry->owner == running) return;
    xReportFramed(xErrorHead, [entry] {
      xHooks.print("\nRef Error : reference to data owned by ");
      if (entry->owner) {
        char text[160];
        xHooks.pidText(entry->owner->Self, text, sizeof text);
        xHooks.print(text);
        xHooks.print("\n");
      } else {
        xHooks.print("a signal\n");
      }
    });
  } else {
    if (xInsideRunningInstance(address)) return;
    xReportFramed(xErrorHead, [] { xHooks.print("\nRef Error : reference to deallocated data\n"); });
  }
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

void xOwnedDataBeforeTransition(xProcessInstance *instance) {
  gInTransition = true;
  if (!xOwnList || !instance) return;
  auto reach = [](void *area, const xRefDescriptor *) {
    if (xOwnEntry *e = indexFind(area)) markDirty(e->group);
  };
  ownInRecord(instance, instance->process, reach);
  ownInActivations(instance->activeProcedure, reach);
  for (xServiceInstance *s = instance->Services; s; s = s->next) {
    ownInRecord(s, s->service, reach);
    ownInActivations(s->activeProcedure, reach);
  }
  if (xSignalInstance *signal = instance->SignalEntry) {
    for (xEntityNode *c = signal->signal->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::SignalParameter) {
        const auto *p = static_cast<const xVariableNode *>(c);
        forEachOwn(at(signal, p->offset), p->typeDescriptor, reach);
      }
  }
}

void xCheckOwnLoops() {
  gInTransition = false;
  if (gAllChanged) {
    gAllChanged = false;
    for (xOwnEntry *e = xOwnList; e; e = e->next) markDirty(e->group);
  }
  if (!gDirty) return;

  // The dirty groups and every group their areas refer to now.  (The
  // work lists keep their storage from one check to the next.)
  static std::vector<xOwnGroup *> groups;
  static std::vector<xOwnEntry *> entries;
  static std::vector<std::pair<xOwnEntry *, xOwnEntry *>> links;
  static std::vector<xOwnEntry *> targets;
  groups.clear();
  entries.clear();
  links.clear();
  for (xOwnGroup *g = gDirty; g; g = g->nextDirty) groups.push_back(g);
  gDirty = nullptr;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (xOwnEntry *e = groups[i]->first; e; e = e->groupNext) {
      entries.push_back(e);
      targets.clear();
      collectTargets(e, targets);
      for (xOwnEntry *t : targets) {
        if (!t->group) continue;  // lost
        links.emplace_back(e, t);
        if (!t->group->dirty) {
          t->group->dirty = true;
          groups.push_back(t->group);
        }
      }
    }
  }
  std::sort(entries.begin(), entries.end(), [](const xOwnEntry *a, const xOwnEntry *b) { return a->age > b->age; });
  checkEntries(entries);

  // New groups for what is not lost.
  for (xOwnEntry *e : entries) {
    e->group = nullptr;
    e->groupPrev = e->groupNext = nullptr;
    if (e->mark != 3) groupAdd(xAllocOf<xOwnGroup>(), e);
  }
  for (xOwnGroup *g : groups) xFreeOf(g);
  for (const auto &[from, to] : links) groupJoin(from, to);
}

void xCheckAllOwnLoops() {
  gAllChanged = true;
  xCheckOwnLoops();
}
