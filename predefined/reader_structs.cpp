// The value reader for composite sorts with named parts: Struct, Union,
// Choice and enumerations (the present field of a Choice included).
#include "predefined/reader_impl.h"

namespace xreader {

namespace {

// ---------------------------------------------------------------------------
// Names of components and literals
// ---------------------------------------------------------------------------

// A "-" where a name is expected: refused with the message.
bool refusedDefaultName(const Token &t) {
  if (t.kind != xxMinus) return false;
  say("Default name not allowed\n");
  return true;
}

// An end of line or "?" where a name is expected: lists the names (name(i)
// for i below count) and reads the next token.  False, with nothing
// listed, on an end of line in an internal string.
template <typename Name>
bool listNames(Token &t, std::int32_t count, Name name) {
  if (t.kind == xxEoln && internalString()) return false;
  for (std::int32_t i = 0; i < count; ++i) sayf("%s ", name(i));
  say(": ");
  // Drops the rest of the line holding the "?", so the next token comes from the user's new
  // answer.
  if (t.kind == xxQuestionMark) gInput->skipLine();
  get(t);
  return true;
}

// The word of the name token; null, with the message (none at the end of
// input), for a token that is no word.
const char *nameWord(const Token &t) {
  const char *w = wordOf(t);
  if (!w && t.kind != xxEoF) say("Name was not found\n");
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Struct, Union, Choice, Enumeration
// ---------------------------------------------------------------------------

namespace {

// A component at offset -1 has no storage, and a presentOffset of 0 means there is no present
// field.
bool optional(const xComponentInfo &c) { return c.offset != -1 && c.extra && c.extra->presentOffset != 0; }

// Call it only when optional(c) holds, because extra is dereferenced unchecked.
void setPresent(void *v, const xComponentInfo &c, std::int32_t present) {
  std::memcpy(at(v, c.extra->presentOffset), &present, sizeof present);
}

// Reads component i of a struct.
xComponentResult readStructComponent(void *v, const xStructDescriptor *s, std::int32_t i) {
  const xComponentInfo &c = s->components[i];
  char prompt[600];
  std::snprintf(prompt, sizeof prompt, " %s (%s) : ", c.name ? c.name : "", xSortName(c.type));
  // A component without storage is read into a local integer, preset through getFn, and handed to
  // setFn only when a value was read. Its sort must fit in those four bytes.
  if (c.offset == -1) {
    std::int32_t field = c.extra && c.extra->getFn ? c.extra->getFn(v) : 0;
    const xComponentResult r = componentOf(c.type ? c.type : &xTypeInteger, prompt, &field);
    if (r == xComponentRead && c.extra && c.extra->setFn) c.extra->setFn(v, field);
    return r;
  }
  const xComponentResult r = componentOf(c.type, prompt, at(v, c.offset));
  // The present field is set after a successful read alone; readStruct has cleared it, so a
  // component left out stays absent.
  if (r == xComponentRead && optional(c)) setPresent(v, c, 1);
  return r;
}

// Component whose name the typed text abbreviates (letter case ignored;
// an exact match wins); -1 not found, -2 ambiguous.
std::int32_t findComponent(const xStructDescriptor *s, const char *typed) {
  const std::size_t n = std::strlen(typed);
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < s->componentCount; ++i) {
    const char *name = s->components[i].name ? s->components[i].name : "";
    // Only the typed length is compared. With components Alpha and Alto, "alp" finds Alpha and
    // "al" matches both, giving -2.
    if (strncasecmp(name, typed, n) != 0) continue;
    if (name[n] == '\0') return i;
    // Once -2, the result stays -2 for further matches, because only -1 is replaced by an index.
    found = found == -1 ? i : -2;
  }
  // An exact match later in the table wins over an earlier abbreviation.
  return found;
}

}  // namespace

std::int32_t readStruct(void *v, const xStructDescriptor *s) {
  auto t = newToken();
  get(*t);
  // The writer's notation decides between positional and named form unless an opening bracket
  // does; a token that is neither bracket goes back as part of the contents.
  bool named = xWriter.notation == xValueNotation::ASN1;
  if (t->kind == xxLParDot) named = false;
  else if (t->kind == xxLCurlyBracket) named = true;
  else unget(*t);
  // All present fields are cleared before anything is read, in both forms.
  for (std::int32_t i = 0; i < s->componentCount; ++i)
    if (optional(s->components[i])) setPresent(v, s->components[i], 0);

  if (!named) {
    for (std::int32_t i = 0; i < s->componentCount; ++i) {
      const xComponentInfo &c = s->components[i];
      // The default goes in before reading, so a component left empty keeps it. Whatever the
      // component held before is released by the assignment.
      if (c.offset != -1 && c.extra && c.extra->defaultValue)
        xValueAssign(at(v, c.offset), const_cast<void *>(c.extra->defaultValue), xafCopy | xafHeld | xafFreeOld,
                     c.type);
      // No separator precedes the first component, so a comma here means that it was left out, and
      // reading goes on with the second.
      if (i == 0) {
        get(*t);
        if (t->kind == xxComma) continue;
        unget(*t);
      }
      // Only a failure stops the loop. After an early closing bracket the remaining components are
      // still visited, which gives them their defaults.
      if (readStructComponent(v, s, i) == xComponentFailed) return 0;
    }
    skip(*t, {xxRParDot});
    return 1;
  }

  // Named components may come in any order, and one named twice is read twice. Defaults are not
  // assigned in this form, and only the closing curly bracket ends it successfully.
  for (;;) {
    get(*t);
    if (t->kind == xxEoln) {
      if (internalString()) return 0;
      if (!inInclude()) say("Component : ");
      get(*t);
    }
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxRCurlyBracket) return 1;
    if (refusedDefaultName(*t)) return 0;
    while (t->kind == xxEoln || t->kind == xxQuestionMark)
      if (!listNames(*t, s->componentCount, [s](std::int32_t i) { return s->components[i].name; })) return 0;
    const char *w = nameWord(*t);
    if (!w) return 0;
    const std::int32_t i = findComponent(s, w);
    if (i == -2) {
      say("Name was ambiguous\n");
      return 0;
    }
    if (i < 0) {
      say("Name was not found\n");
      return 0;
    }
    // Stricter than the positional form: once a name is given, a value must follow.
    if (readStructComponent(v, s, i) != xComponentRead) return 0;
  }
}

namespace {

// Alternative by prefix (letter case kept; an exact match wins); -1 not
// found, -2 ambiguous.
std::int32_t findAlternative(const xUnionDescriptor *u, const char *typed) {
  const std::size_t n = std::strlen(typed);
  std::int32_t found = -1;
  // Ambiguity is recorded rather than returned at once, so a later exact match still wins: with
  // ab, abc and a, typing "a" sets several at abc and then returns index 2.
  bool several = false;
  for (std::int32_t i = 0; i < u->alternativeCount; ++i) {
    const char *name = u->alternatives[i].name ? u->alternatives[i].name : "";
    if (std::strncmp(name, typed, n) != 0) continue;
    if (name[n] == '\0') return i;
    if (found >= 0) several = true;
    else found = i;
  }
  return several ? -2 : found;
}

}  // namespace

std::int32_t readUnion(void *v, const xUnionDescriptor *u) {
  auto t = newToken();
  const bool choice = u->sortClass == scChoice;
  // Releasing comes before zeroing, which would lose what the old alternative owns. From here on a
  // failure leaves no part of the old value.
  xValueFree(v, u);
  std::memset(v, 0, sizeOf(u));
  std::int32_t tag = 0;
  std::int32_t opened = 0;
  // A Union reads its tag as a value of the tag sort, whereas a Choice finds its alternative by
  // name or abbreviation.
  if (!choice) {
    if (skip(*t, {xxLParDot, xxLCurlyBracket})) opened = t->kind;
    const xTypeDescriptor *tagType = u->tagDescriptor ? u->tagDescriptor : &xTypeInteger;
    // The tag is fetched as an integer below, so a tag sort without a discrete size is refused.
    if (!discreteSize(tagType)) return 0;
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, "%s (%s)", "Present", xSortName(tagType));
    Scratch scratch(tagType);
    if (componentOf(tagType, prompt, scratch.get()) != xComponentRead) return 0;
    tag = xGetTag(scratch.get(), xResolveType(tagType)->valueSize);
    // The tag indexes the alternatives table further down, so it must be checked before use.
    if (tag < 0 || tag >= u->alternativeCount) {
      say("Error: tag value out of range!\n");
      return 0;
    }
  } else {
    get(*t);
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxEoln) {
      if (internalString()) return 0;
      if (!inInclude()) sayf("Present (%spresent) : ", xSortName(u));
      get(*t);
    }
    // Each further empty line or "?" lists the names again, until another token arrives.
    while (t->kind == xxEoln || t->kind == xxQuestionMark) {
      if (t->kind == xxEoln && internalString()) return 0;
      if (t->kind == xxQuestionMark) {
        sayf("Present (%spresent) : ", xSortName(u));
        gInput->skipLine();
      }
      for (std::int32_t i = 0; i < u->alternativeCount; ++i) sayf("%s ", u->alternatives[i].name);
      say(": ");
      get(*t);
    }
    const char *w = wordOf(*t);
    tag = w ? findAlternative(u, w) : -1;
    if (tag == -2) {
      say("Name was ambiguous\n");
      return 0;
    }
    if (tag < 0) {
      if (t->kind != xxEoF) say("Name was not found\n");
      return 0;
    }
  }
  // Stored before the value is read, so even a partly read value is labelled with its alternative.
  xSetTag(v, u->tagSize, tag);
  skip(*t, {xxColon, xxComma});
  const xAlternativeInfo &alt = u->alternatives[tag];
  char prompt[600];
  std::snprintf(prompt, sizeof prompt, " %s (%s) : ", alt.name ? alt.name : "", xSortName(alt.type));
  const xComponentResult r = componentOf(alt.type, prompt, at(v, u->valueOffset));
  // A value left out is accepted: the alternative then keeps the zeroes from the start of the
  // function.
  if (r == xComponentFailed) return 0;
  // A closer is taken only if this call took the opener; otherwise it belongs to an enclosing
  // value.
  if (opened) {
    skip(*t, {xxRParDot, xxRCurlyBracket});
  }
  return 1;
}

std::int32_t readEnum(void *v, const xEnumDescriptor *e) {
  auto t = newToken();
  get(*t);
  if (t->kind == xxEoln) {
    if (internalString()) return 0;
    if (!inInclude()) sayf(" (%s) : ", xSortName(e));
    get(*t);
  }
  for (;;) {
    // Tested on every round, because listNames puts a new token in t that may again be a "-".
    if (refusedDefaultName(*t)) return 0;
    if (t->kind != xxEoln && t->kind != xxQuestionMark) break;
    if (!listNames(*t, e->literalCount, [e](std::int32_t i) { return e->literals[i].name; })) return 0;
  }
  const char *w = nameWord(*t);
  if (!w) return 0;
  const std::size_t n = std::strlen(w);
  std::int32_t chosen = -1;
  bool chosenExact = false;
  for (std::int32_t i = 0; i < e->literalCount; ++i) {
    const char *name = e->literals[i].name ? e->literals[i].name : "";
    if (std::strncmp(name, w, n) != 0) continue;
    const bool exact = name[n] == '\0';
    // An exact match replaces an earlier abbreviation: with literals redder and red, "red" first
    // picks redder and then red. After it, longer names with the same start no longer count as
    // ambiguous.
    if (chosen < 0 || exact) {
      chosen = i;
      chosenExact = exact;
    } else if (!chosenExact) {
      say("Name was ambiguous\n");
      return 0;
    }
  }
  if (chosen < 0) {
    say("Name was not found\n");
    return 0;
  }
  // The literal's own value is stored, which need not equal its position in the table.
  const std::int32_t value = e->literals[chosen].value;
  // The usual widths go through xSetTag; for other sizes the copy is limited to the four bytes
  // that value has.
  if (e->valueSize == 1 || e->valueSize == 2 || e->valueSize == 4) xSetTag(v, e->valueSize, value);
  else std::memcpy(v, &value, sizeOf(e) < sizeof value ? sizeOf(e) : sizeof value);
  return 1;
}

}  // namespace xreader
