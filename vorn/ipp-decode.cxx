// The IPP decoder: turns the wire form of a message into an ipp_str, fed
// whole or in pieces of any size.  Complete items are parsed straight from
// the caller's buffer; only an item cut by the end of a piece is copied and
// completed from the next one.  Everything read is checked: lengths against
// the input and the wire format's limits, value sizes against their tags,
// collection structure and nesting depth, and the message size bound.
#include "vorn/ipp.h"
#include "vorn/ipp-private.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const size_t DEFAULT_MAX_SIZE = (size_t)256 * 1024 * 1024;
static const size_t HEADER_SIZE = 8;
// The largest item: tag, two lengths, name and value of the largest size.
static const size_t MAX_ITEM_SIZE = 5 + 2 * (size_t)IPP_MAX_LENGTH;
static const size_t ERROR_SIZE = 192;
// Attribute names seen so far, so that the thousands of groups of a listing
// share one copy of each name (a power of two).
static const unsigned NAME_SLOTS = 256;
// Name slots filled during one group handed to a sink that are tracked for
// clearing when the group's memory is used again (more clears them all).
static const unsigned TOUCHED_SLOTS = 32;
// Bytes of names the decoder keeps itself for the groups handed to a sink,
// so that their names stay shared from one group to the next.
static const size_t SIDE_NAMES_SIZE = 16 * 1024;

enum decoder_state { STATE_HEADER, STATE_ITEMS, STATE_DONE, STATE_ERROR };
enum extent { EXTENT_PARTIAL, EXTENT_COMPLETE, EXTENT_BAD };
// Outcome of one decoding step; STEP_WAIT: the input ran out inside an item.
enum step { STEP_ERROR = -1, STEP_NEXT = 0, STEP_DONE = 1, STEP_WAIT = 2 };

typedef struct name_slot_s {
  char *name;
  size_t len;
  bool side;   // name lives in the decoder's side_names, not in the message
} name_slot_t;

// An open collection: the value being filled and its current member.
typedef struct level_s {
  ipp_str *col;
  ipp_attribute_t *member;
} level_t;

struct ipp_decoder_s {
  size_t max_size;
  size_t offset;             // message offset of the first byte not parsed yet
  int state;
  ipp_str *msg;
  struct ipp_arena_s *arena;
  int group;                 // current group tag, IPP_TAG_ZERO before the first
  bool first_group_empty;    // the first group has no attribute (yet)
  ipp_attribute_t *attr;     // the top-level attribute additional values go to
  int depth;                 // open collections
  level_t levels[IPP_MAX_DEPTH];
  name_slot_t names[NAME_SLOTS];
  bool whole;                // ippDecode: there is no more input, keep no tail
  size_t tail_len;           // bytes of an unfinished item left at the end
  unsigned char *pending;    // the unfinished item, pending_len bytes of it so far
  size_t pending_len;
  size_t pending_cap;
  bool too_large;            // the failure was the size or memory bound
  ipp_group_sink_t sink;     // cb null: every group stays in the message
  bool in_sink;              // the current group goes to the sink when it ends
  ipp_attribute_t *sink_prev;         // the message's last attribute before that group
  struct ipp_block_s *mark_block;     // the arena where that group began
  unsigned char *mark_ptr;
  size_t mark_reserved;
  unsigned touched[TOUCHED_SLOTS];    // name slots that group filled
  unsigned num_touched;               // more than TOUCHED_SLOTS: all may be
  char *side_names;                   // SIDE_NAMES_SIZE bytes once a sink is set
  size_t side_used;
  char error[ERROR_SIZE];
};

// Record the reason of a failure and stop the decoder; returns STEP_ERROR.
__attribute__((format(printf, 2, 3), cold)) static int fail(ipp_decoder_t *d, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(d->error, sizeof(d->error), fmt, ap);
  va_end(ap);
  d->state = STATE_ERROR;
  return STEP_ERROR;
}

// Fail for memory that could not be had: the message's memory bound, or
// memory running out; returns STEP_ERROR.
__attribute__((cold)) static int no_memory(ipp_decoder_t *d, size_t offset)
{
  if (!d->arena->over_limit)
    return fail(d, "out of memory at offset %zu", offset);
  d->too_large = true;
  return fail(d, "message needs more than %zu MiB of memory at offset %zu",
              d->arena->limit >> 20, offset);
}

// Size of the item starting at p (n bytes available) into *need:
// EXTENT_COMPLETE when all of it is there, EXTENT_PARTIAL with the bytes
// needed to learn more, EXTENT_BAD (error recorded) when a length is
// impossible or the message would exceed its bound.
static inline int item_extent(ipp_decoder_t *d, const unsigned char *p, size_t n, size_t *need)
{
  if (n == 0) {
    *need = 1;
    return EXTENT_PARTIAL;
  }
  size_t size;
  if (p[0] < 0x10) {
    size = 1;
  } else if (n < 3) {
    size = 3;
  } else {
    unsigned namelen = ippGet16(p + 1);
    if (namelen > IPP_MAX_LENGTH) {
      fail(d, "name length %u at offset %zu exceeds %d", namelen, d->offset + 1, IPP_MAX_LENGTH);
      return EXTENT_BAD;
    }
    size = 5 + namelen;
    if (n >= size) {
      unsigned valuelen = ippGet16(p + 3 + namelen);
      if (valuelen > IPP_MAX_LENGTH) {
        fail(d, "value length %u at offset %zu exceeds %d", valuelen, d->offset + 3 + namelen,
             IPP_MAX_LENGTH);
        return EXTENT_BAD;
      }
      size += valuelen;
    }
  }
  if (size > d->max_size || d->offset > d->max_size - size) {
    d->too_large = true;
    fail(d, "message exceeds %zu bytes at offset %zu", d->max_size, d->offset);
    return EXTENT_BAD;
  }
  *need = size;
  return n >= size ? EXTENT_COMPLETE : EXTENT_PARTIAL;
}

static const uint64_t ONES = 0x0101010101010101ULL;
static const uint64_t HIGHS = 0x8080808080808080ULL;

// Copy src[0..len) to dst and end it with a NUL; false when the copied
// bytes hold a NUL.  Works a word at a time: names and values are short and
// many, and a call to memchr and memcpy each costs more than the work.
static inline bool copy_checked(char *dst, const unsigned char *src, size_t len)
{
  uint64_t zero = 0;
  uint64_t w;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    memcpy(&w, src + i, 8);
    zero |= (w - ONES) & ~w & HIGHS;
    memcpy(dst + i, &w, 8);
  }
  if (i < len && len >= 8) {
    // The last word overlaps bytes already checked and copied.
    memcpy(&w, src + len - 8, 8);
    zero |= (w - ONES) & ~w & HIGHS;
    memcpy(dst + len - 8, &w, 8);
  } else {
    for (; i < len; i++) {
      zero |= src[i] == 0;
      dst[i] = (char)src[i];
    }
  }
  dst[len] = '\0';
  return zero == 0;
}

// True when a[0..len) equals b[0..len).
static inline bool same_bytes(const char *a, const unsigned char *b, size_t len)
{
  uint64_t x, y;
  if (len < 8)
    return !memcmp(a, b, len);
  for (size_t i = 0; i + 8 <= len; i += 8) {
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y)
      return false;
  }
  // The last word may overlap the one compared before.
  memcpy(&x, a + len - 8, 8);
  memcpy(&y, b + len - 8, 8);
  return x == y;
}

enum intern_result { INTERN_OK, INTERN_NUL, INTERN_NOMEM };

// The arena copy of the name p[0..len) (len > 0) into *out, shared with
// earlier attributes of the same name; INTERN_NUL when the name holds a NUL
// octet, INTERN_NOMEM when memory runs out.
__attribute__((always_inline)) static inline int intern_name(ipp_decoder_t *d, const unsigned char *p,
                                                             size_t len, char **out)
{
  // The last eight octets tell most names apart ("printer-state" from
  // "printer-state-message"); shorter names by their first, middle and last.
  unsigned hash;
  if (len >= 8) {
    uint64_t w;
    memcpy(&w, p + len - 8, 8);
    hash = (unsigned)((w * 0x9E3779B97F4A7C15ULL) >> 48) ^ (unsigned)len;
  } else {
    hash = (unsigned)len * 0x9E37u ^ p[0] * 31u ^ p[len - 1] * 131u ^ p[len / 2] * 7u;
  }
  name_slot_t *slot = &d->names[hash & (NAME_SLOTS - 1)];
  if (slot->name && slot->len == len && same_bytes(slot->name, p, len)) {
    if (slot->side && !d->in_sink) {
      // An attribute the message keeps needs a copy of its own.
      char *copy = (char *)ippArenaAlloc(d->arena, len + 1);
      if (!copy)
        return INTERN_NOMEM;
      memcpy(copy, slot->name, len + 1);
      slot->name = copy;
      slot->side = false;
    }
    *out = slot->name;
    return INTERN_OK;
  }
  if (d->in_sink && d->side_names && SIDE_NAMES_SIZE - d->side_used > len) {
    // The group's memory is used again after it: the name is kept aside.
    char *copy = d->side_names + d->side_used;
    if (!copy_checked(copy, p, len))
      return INTERN_NUL;
    d->side_used += len + 1;
    slot->name = copy;
    slot->len = len;
    slot->side = true;
    *out = copy;
    return INTERN_OK;
  }
  char *copy = (char *)ippArenaAlloc(d->arena, len + 1);
  if (!copy)
    return INTERN_NOMEM;
  if (!copy_checked(copy, p, len))
    return INTERN_NUL;
  slot->name = copy;
  slot->len = len;
  slot->side = false;
  if (d->in_sink) {
    // The copy goes with the group's memory: the slot is cleared then.
    if (d->num_touched < TOUCHED_SLOTS)
      d->touched[d->num_touched] = (unsigned)(slot - d->names);
    d->num_touched++;
  }
  *out = copy;
  return INTERN_OK;
}

// Append a separator whose value_tag is the delimiter tag; false when memory
// runs out.
static bool add_separator(ipp_decoder_t *d, int tag)
{
  ipp_attribute_t *sep = ippAttrNew(d->arena, IPP_TAG_ZERO, nullptr, 0);
  if (!sep)
    return false;
  sep->value_tag = (ipp_tag_t)tag;
  ippAttrLink(d->msg, sep);
  return true;
}

// Start a group that goes to the sink: remember where it begins in the
// attribute list and in the arena.
static void begin_sink_group(ipp_decoder_t *d)
{
  d->in_sink = true;
  d->sink_prev = d->msg->last;
  d->mark_block = d->arena->blocks;
  d->mark_ptr = d->arena->ptr;
  d->mark_reserved = d->arena->reserved;
  d->num_touched = 0;
}

// Hand the group that just ended to the sink, take it out of the message
// and give its memory back to the arena when it all came from the block
// it began in (else it stays until the message goes, as any memory).
static void end_sink_group(ipp_decoder_t *d)
{
  d->in_sink = false;
  ipp_attribute_t *first = d->sink_prev ? d->sink_prev->next : d->msg->attrs;
  if (first)
    d->sink.cb(d->sink.data, first);
  if (d->sink_prev)
    d->sink_prev->next = nullptr;
  else
    d->msg->attrs = nullptr;
  d->msg->last = d->sink_prev;
  d->msg->current = nullptr;
  struct ipp_arena_s *arena = d->arena;
  if (!d->mark_block || arena->blocks != d->mark_block || arena->reserved != d->mark_reserved)
    return;
  // Names first copied in this group pointed into the memory given back.
  unsigned n = d->num_touched <= TOUCHED_SLOTS ? d->num_touched : NAME_SLOTS;
  for (unsigned i = 0; i < n; i++) {
    name_slot_t *slot = &d->names[d->num_touched <= TOUCHED_SLOTS ? d->touched[i] : i];
    unsigned char *name = (unsigned char *)slot->name;
    if (name >= d->mark_ptr && name < arena->ptr)
      slot->name = nullptr;
  }
  arena->ptr = d->mark_ptr;
}

// A delimiter tag: a new group or the end of the message.  Every delimiter
// after the first leaves a separator; so does the first one when its group
// stays empty, so that encoding gives back the same bytes.
static int on_delimiter(ipp_decoder_t *d, int tag)
{
  if (d->depth > 0)
    return fail(d, "%s at offset %zu inside a collection",
                tag == IPP_TAG_END ? "end-of-attributes tag" : "group tag", d->offset);
  if (tag == IPP_TAG_ZERO)
    return fail(d, "reserved delimiter tag 0x00 at offset %zu", d->offset);
  if (d->in_sink)
    end_sink_group(d);
  if (d->first_group_empty) {
    if (!add_separator(d, d->group))
      return no_memory(d, d->offset);
    d->first_group_empty = false;
  }
  d->attr = nullptr;
  if (tag == IPP_TAG_END) {
    d->state = STATE_DONE;
    return STEP_DONE;
  }
  if (d->sink.cb && tag == d->sink.group)
    begin_sink_group(d);
  if (d->group == IPP_TAG_ZERO)
    d->first_group_empty = true;
  else if (!add_separator(d, tag))
    return no_memory(d, d->offset);
  d->group = tag;
  return STEP_NEXT;
}

// Fail with the standard text for a value whose length does not fit its tag.
__attribute__((cold)) static int bad_length(ipp_decoder_t *d, int tag, unsigned len, size_t offset, const char *needs)
{
  return fail(d, "%s value of %u octets at offset %zu (needs %s)", ippTagString(tag), len,
              offset, needs);
}

// Copy len bytes of text into the arena (at payload when given) as a C
// string; null when the text holds a NUL or memory runs out.
static char *copy_text(ipp_decoder_t *d, const unsigned char *s, size_t len, void *payload)
{
  char *copy = payload ? (char *)payload : (char *)ippArenaAlloc(d->arena, len + 1);
  if (!copy || !copy_checked(copy, s, len))
    return nullptr;
  return copy;
}

// Fill v from the value field val[0..len) of an item of tag at offset.
// payload, when not null, is arena space reserved for the value's bytes.
static int decode_value(ipp_decoder_t *d, ipp_value_t *v, int tag, const unsigned char *val,
                        unsigned len, size_t offset, void *payload)
{
  switch (ippTagKind(tag)) {
    case IPP_KIND_INTEGER:
      if (len != 4)
        return bad_length(d, tag, len, offset, "4");
      v->integer = ippGet32(val);
      return STEP_NEXT;
    case IPP_KIND_BOOLEAN:
      if (len != 1)
        return bad_length(d, tag, len, offset, "1");
      if (val[0] > 1)
        return fail(d, "boolean value 0x%02x at offset %zu is neither 0 nor 1", val[0], offset);
      v->boolean = (char)val[0];
      return STEP_NEXT;
    case IPP_KIND_DATE:
      if (len != 11)
        return bad_length(d, tag, len, offset, "11");
      memcpy(v->date, val, 11);
      return STEP_NEXT;
    case IPP_KIND_RESOLUTION:
      if (len != 9)
        return bad_length(d, tag, len, offset, "9");
      v->resolution.xres = ippGet32(val);
      v->resolution.yres = ippGet32(val + 4);
      v->resolution.units = (ipp_res_t)val[8];
      return STEP_NEXT;
    case IPP_KIND_RANGE:
      if (len != 8)
        return bad_length(d, tag, len, offset, "8");
      v->range.lower = ippGet32(val);
      v->range.upper = ippGet32(val + 4);
      return STEP_NEXT;
    case IPP_KIND_STRING:
      v->string.text = copy_text(d, val, len, payload);
      if (!v->string.text)
        return fail(d, "%s value at offset %zu holds a NUL octet", ippTagString(tag), offset);
      return STEP_NEXT;
    case IPP_KIND_LANG: {
      if (len < 4)
        return bad_length(d, tag, len, offset, "at least 4");
      unsigned langlen = ippGet16(val);
      if (langlen > len - 4 || 4 + langlen + ippGet16(val + 2 + langlen) != len)
        return fail(d, "%s value at offset %zu: inner lengths do not add up to %u",
                    ippTagString(tag), offset, len);
      unsigned textlen = len - 4 - langlen;
      char *lang = copy_text(d, val + 2, langlen, payload);
      char *text = copy_text(d, val + 4 + langlen, textlen,
                             payload ? (char *)payload + langlen + 1 : nullptr);
      if (!lang || !text)
        return fail(d, "%s value at offset %zu holds a NUL octet", ippTagString(tag), offset);
      v->string.language = lang;
      v->string.text = text;
      return STEP_NEXT;
    }
    case IPP_KIND_COLLECTION: {
      if (len != 0)
        return bad_length(d, tag, len, offset, "0");
      if (d->depth >= IPP_MAX_DEPTH)
        return fail(d, "collections nested deeper than %d at offset %zu", IPP_MAX_DEPTH, offset);
      ipp_str *col = ippCollectionNew(d->arena);
      if (!col)
        return no_memory(d, offset);
      v->collection = col;
      d->levels[d->depth].col = col;
      d->levels[d->depth].member = nullptr;
      d->depth++;
      return STEP_NEXT;
    }
    case IPP_KIND_BYTES:
      if (tag == IPP_TAG_EXTENSION && len < 4)
        return bad_length(d, tag, len, offset, "at least 4");
      v->unknown.length = (int)len;
      if (len) {
        v->unknown.data = payload ? payload : ippArenaAlloc(d->arena, len);
        if (!v->unknown.data)
          return no_memory(d, offset);
        memcpy(v->unknown.data, val, len);
      }
      return STEP_NEXT;
    default:
      return fail(d, "tag 0x%02x at offset %zu cannot be a value", tag, offset);
  }
}

// Arena bytes to reserve next to a new attribute for its first value.
static inline size_t payload_size(int tag, unsigned len)
{
  switch (ippTagKind(tag)) {
    case IPP_KIND_STRING:
    case IPP_KIND_LANG:
      return len + 1;
    case IPP_KIND_BYTES:
      return len;
    default:
      return 0;
  }
}

// An item inside a collection: memberAttrName, a member value or
// endCollection.  All names there are empty.
static int collection_item(ipp_decoder_t *d, int tag, unsigned namelen,
                           const unsigned char *val, unsigned len)
{
  level_t *level = &d->levels[d->depth - 1];
  size_t offset = d->offset;
  if (namelen != 0)
    return fail(d, "attribute name inside a collection at offset %zu", offset);
  if ((tag == IPP_TAG_END_COLLECTION || tag == IPP_TAG_MEMBERNAME) && level->member &&
      level->member->num_values == 0)
    return fail(d, "collection member \"%.40s\" has no value at offset %zu", level->member->name,
                offset);
  if (tag == IPP_TAG_END_COLLECTION) {
    if (len != 0)
      return bad_length(d, tag, len, offset, "0");
    d->depth--;
    return STEP_NEXT;
  }
  if (tag == IPP_TAG_MEMBERNAME) {
    if (len == 0)
      return fail(d, "empty memberAttrName at offset %zu", offset);
    char *name;
    int interned = intern_name(d, val, len, &name);
    if (interned == INTERN_NUL)
      return fail(d, "memberAttrName at offset %zu holds a NUL octet", offset);
    ipp_attr_rec_t *rec = interned == INTERN_OK
                              ? (ipp_attr_rec_t *)ippArenaAlloc(d->arena, sizeof(ipp_attr_rec_t))
                              : nullptr;
    if (!rec)
      return no_memory(d, offset);
    ipp_attribute_t *member = ippAttrInit(rec, IPP_TAG_ZERO, name);
    ippAttrLink(level->col, member);
    level->member = member;
    return STEP_NEXT;
  }
  if (!level->member)
    return fail(d, "collection value with no memberAttrName before it at offset %zu", offset);
  ipp_value_t *v = ippAttrAppend(d->arena, level->member, (ipp_tag_t)tag);
  if (!v)
    return no_memory(d, offset);
  return decode_value(d, v, tag, val, len, offset, nullptr);
}

// Decode the complete item p[0..size) that starts at d->offset.
__attribute__((always_inline)) static inline int decode_item(ipp_decoder_t *d, const unsigned char *p,
                                                             size_t size)
{
  int tag = p[0];
  if (tag < 0x10)
    return on_delimiter(d, tag);
  unsigned namelen = ippGet16(p + 1);
  const unsigned char *name = p + 3;
  unsigned len = (unsigned)(size - 5 - namelen);
  const unsigned char *val = p + 5 + namelen;
  size_t offset = d->offset;
  if (d->depth > 0)
    return collection_item(d, tag, namelen, val, len);
  if (tag == IPP_TAG_MEMBERNAME || tag == IPP_TAG_END_COLLECTION)
    return fail(d, "%s outside a collection at offset %zu", ippTagString(tag), offset);
  if (d->group == IPP_TAG_ZERO)
    return fail(d, "attribute at offset %zu comes before any group tag", offset);
  if (namelen == 0) {
    if (!d->attr)
      return fail(d, "additional value at offset %zu has no attribute before it", offset);
    ipp_value_t *v = ippAttrAppend(d->arena, d->attr, (ipp_tag_t)tag);
    if (!v)
      return no_memory(d, offset);
    return decode_value(d, v, tag, val, len, offset, nullptr);
  }
  char *shared;
  int interned = intern_name(d, name, namelen, &shared);
  if (interned == INTERN_NUL)
    return fail(d, "attribute name at offset %zu holds a NUL octet", offset);
  ipp_attr_rec_t *rec = interned == INTERN_OK
                            ? (ipp_attr_rec_t *)ippArenaAlloc(d->arena, sizeof(ipp_attr_rec_t) +
                                                                            payload_size(tag, len))
                            : nullptr;
  if (!rec)
    return no_memory(d, offset);
  void *payload = rec + 1;
  ipp_attribute_t *attr = ippAttrInit(rec, (ipp_tag_t)d->group, shared);
  ippAttrLink(d->msg, attr);
  d->attr = attr;
  d->first_group_empty = false;
  attr->value_tag = (ipp_tag_t)tag;
  attr->num_values = 1;
  // Most values of a listing are texts and numbers: taken here at once.
  int kind = ippTagKind(tag);
  if (kind == IPP_KIND_STRING) {
    rec->first.string.language = nullptr;
    rec->first.string.text = (char *)payload;
    if (!copy_checked((char *)payload, val, len))
      return fail(d, "%s value at offset %zu holds a NUL octet", ippTagString(tag), offset);
    return STEP_NEXT;
  }
  memset(attr->values, 0, sizeof(ipp_value_t));
  if (kind == IPP_KIND_INTEGER && len == 4) {
    rec->first.integer = ippGet32(val);
    return STEP_NEXT;
  }
  return decode_value(d, attr->values, tag, val, len, offset, payload);
}

// The eight-octet message header: version, operation or status, request id.
static void decode_header(ipp_decoder_t *d, const unsigned char *p)
{
  d->msg->version[0] = p[0];
  d->msg->version[1] = p[1];
  d->msg->operation_id = (int)ippGet16(p + 2);
  d->msg->request_id = ippGet32(p + 4);
  d->state = STATE_ITEMS;
}

// Make room for size bytes of unfinished item; false (error recorded) when
// memory runs out.
static bool reserve_pending(ipp_decoder_t *d, size_t size)
{
  if (size <= d->pending_cap)
    return true;
  size_t cap = d->pending_cap ? d->pending_cap : 256;
  while (cap < size)
    cap *= 2;
  if (cap > MAX_ITEM_SIZE)
    cap = MAX_ITEM_SIZE;
  unsigned char *p = (unsigned char *)realloc(d->pending, cap);
  if (!p) {
    fail(d, "out of memory at offset %zu", d->offset);
    return false;
  }
  d->pending = p;
  d->pending_cap = cap;
  return true;
}

// Complete the unfinished item with bytes from data[*pos..len) and decode
// it; returns STEP_NEXT when it was decoded, STEP_DONE at the end of the
// message, STEP_ERROR, or STEP_WAIT when the input ran out first (all of it
// kept).
static int finish_pending(ipp_decoder_t *d, const unsigned char *data, size_t len, size_t *pos)
{
  for (;;) {
    size_t need;
    int extent;
    if (d->state == STATE_HEADER) {
      need = HEADER_SIZE;
      extent = d->pending_len >= need ? EXTENT_COMPLETE : EXTENT_PARTIAL;
    } else {
      extent = item_extent(d, d->pending, d->pending_len, &need);
    }
    if (extent == EXTENT_BAD)
      return STEP_ERROR;
    if (extent == EXTENT_COMPLETE) {
      int step = STEP_NEXT;
      if (d->state == STATE_HEADER)
        decode_header(d, d->pending);
      else
        step = decode_item(d, d->pending, need);
      d->pending_len = 0;
      d->offset += need;
      return step;
    }
    size_t take = need - d->pending_len;
    if (take > len - *pos)
      take = len - *pos;
    if (take == 0)
      return STEP_WAIT;
    if (!reserve_pending(d, need))
      return STEP_ERROR;
    memcpy(d->pending + d->pending_len, data + *pos, take);
    d->pending_len += take;
    *pos += take;
  }
}

// Decode the complete items of data[0..len) in place; the unfinished tail
// (if any) is copied into the pending buffer.  Returns a step as above, with
// *pos at the end of what was used.
static int decode_direct(ipp_decoder_t *d, const unsigned char *data, size_t len, size_t *pos)
{
  for (;;) {
    const unsigned char *p = data + *pos;
    size_t n = len - *pos;
    size_t need;
    int step;
    if (d->state == STATE_HEADER) {
      if (n < HEADER_SIZE)
        break;
      if (d->max_size < HEADER_SIZE) {
        d->too_large = true;
        return fail(d, "message exceeds %zu bytes at offset 0", d->max_size);
      }
      decode_header(d, p);
      need = HEADER_SIZE;
      step = STEP_NEXT;
    } else {
      int extent = item_extent(d, p, n, &need);
      if (extent == EXTENT_BAD)
        return STEP_ERROR;
      if (extent == EXTENT_PARTIAL)
        break;
      step = decode_item(d, p, need);
      if (step == STEP_ERROR)
        return STEP_ERROR;
    }
    *pos += need;
    d->offset += need;
    if (step == STEP_DONE)
      return STEP_DONE;
  }
  size_t n = len - *pos;
  d->tail_len = n;
  if (n && !d->whole) {
    if (!reserve_pending(d, n))
      return STEP_ERROR;
    memcpy(d->pending, data + *pos, n);
    d->pending_len = n;
  }
  *pos = len;
  return STEP_NEXT;
}

// Set up a decoder in place with a new message; false when memory runs out.
static bool decoder_init(ipp_decoder_t *d, size_t max_size)
{
  memset(d, 0, offsetof(ipp_decoder_t, error));
  d->error[0] = '\0';
  d->max_size = max_size ? max_size : DEFAULT_MAX_SIZE;
  d->msg = ippNew();
  if (!d->msg)
    return false;
  d->arena = d->msg->arena;
  d->arena->limit = IPP_MAX_MEMORY;
  return true;
}

// A decoder with an empty message; null when memory runs out.  The caller
// deletes it with ippDecoderDelete.
ipp_decoder_t *ippDecoderNew(size_t max_size)
{
  ipp_decoder_t *d = (ipp_decoder_t *)malloc(sizeof(ipp_decoder_t));
  if (!d)
    return nullptr;
  if (!decoder_init(d, max_size)) {
    free(d);
    return nullptr;
  }
  return d;
}

// Decode the next len bytes: MORE (all taken), DONE (*consumed: the bytes up
// to the end of the message) or ERROR (reason in ippDecoderError).  After
// DONE nothing more is taken (DONE again, *consumed 0); after ERROR the
// answer stays ERROR.
ipp_decode_t ippDecoderFeed(ipp_decoder_t *d, const unsigned char *data, size_t len,
                            size_t *consumed)
{
  if (consumed)
    *consumed = 0;
  if (!d)
    return IPP_DECODE_ERROR;
  if (d->state == STATE_DONE)
    return IPP_DECODE_DONE;
  if (d->state == STATE_ERROR)
    return IPP_DECODE_ERROR;
  if (!data && len) {
    fail(d, "no input buffer at offset %zu", d->offset);
    return IPP_DECODE_ERROR;
  }
  size_t pos = 0;
  int step = STEP_NEXT;
  if (d->pending_len) {
    step = finish_pending(d, data, len, &pos);
    if (step == STEP_WAIT) {
      if (consumed)
        *consumed = len;
      return IPP_DECODE_MORE;
    }
  }
  if (step == STEP_NEXT)
    step = decode_direct(d, data, len, &pos);
  if (consumed)
    *consumed = pos;
  if (step == STEP_ERROR)
    return IPP_DECODE_ERROR;
  return step == STEP_DONE ? IPP_DECODE_DONE : IPP_DECODE_MORE;
}

// Hand the groups of one kind to a sink as they end (null: none).
void ippDecoderSetGroupSink(ipp_decoder_t *d, const ipp_group_sink_t *sink)
{
  if (!d)
    return;
  if (sink && sink->cb) {
    d->sink = *sink;
    if (!d->side_names)
      d->side_names = (char *)malloc(SIDE_NAMES_SIZE);
  } else {
    memset(&d->sink, 0, sizeof(d->sink));
  }
}

// Bound the memory of the message being decoded (0: the default).
void ippDecoderSetMemoryLimit(ipp_decoder_t *d, size_t bytes)
{
  if (d && d->msg)
    d->arena->limit = bytes ? bytes : IPP_MAX_MEMORY;
}

// 1 when a size or memory bound stopped the decoding.
int ippDecoderTooLarge(const ipp_decoder_t *d)
{
  return d && d->state == STATE_ERROR && d->too_large;
}

// The reason of the last failure, "" when there is none; owned by d.
const char *ippDecoderError(const ipp_decoder_t *d)
{
  return d ? d->error : "";
}

// The decoded message after DONE (now the caller's), else null.
ipp_str *ippDecoderTake(ipp_decoder_t *d)
{
  if (!d || d->state != STATE_DONE || !d->msg)
    return nullptr;
  ipp_str *msg = d->msg;
  d->msg = nullptr;
  msg->arena->limit = 0;  // the caller may add to it as to any message
  return msg;
}

// Free the decoder and a message not taken out of it; null is ignored.
void ippDecoderDelete(ipp_decoder_t *d)
{
  if (!d)
    return;
  ippDelete(d->msg);
  free(d->pending);
  free(d->side_names);
  free(d);
}

// Copy the decoder's error, or the reason the input ended early, into err.
static void report_failure(const ipp_decoder_t *d, char *err, size_t errlen)
{
  if (!err || errlen == 0)
    return;
  if (d->state == STATE_ERROR)
    snprintf(err, errlen, "%s", d->error);
  else if (d->state == STATE_HEADER)
    snprintf(err, errlen, "truncated message: header has %zu of %zu octets", d->tail_len,
             HEADER_SIZE);
  else if (d->tail_len)
    snprintf(err, errlen, "truncated message: item at offset %zu is cut after %zu octets",
             d->offset, d->tail_len);
  else
    snprintf(err, errlen, "truncated message: no end-of-attributes tag at offset %zu",
             d->offset);
}

// Decode one whole message from data; the message (caller deletes it) or null
// with the reason in err.  The buffer is parsed in place, nothing is copied
// but the message's own strings.
ipp_str *ippDecode(const unsigned char *data, size_t len, size_t *consumed, char *err,
                   size_t errlen)
{
  if (consumed)
    *consumed = 0;
  if (err && errlen)
    err[0] = '\0';
  ipp_decoder_t d;
  if (!decoder_init(&d, 0)) {
    if (err && errlen)
      snprintf(err, errlen, "out of memory");
    return nullptr;
  }
  d.whole = true;
  size_t used = 0;
  ipp_str *msg = nullptr;
  if (ippDecoderFeed(&d, data, len, &used) == IPP_DECODE_DONE) {
    msg = ippDecoderTake(&d);
    if (consumed)
      *consumed = used;
  } else {
    report_failure(&d, err, errlen);
  }
  ippDelete(d.msg);
  free(d.pending);
  return msg;
}
