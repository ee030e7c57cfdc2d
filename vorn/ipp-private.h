// Inside the IPP message code: the arena that holds a message's memory and
// the attribute record shared by the builder (ipp.cxx) and the decoder
// (ipp-decode.cxx).  Not part of the library's public interface.
#ifndef VORN_IPP_PRIVATE_H
#define VORN_IPP_PRIVATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vorn/ipp.h"

// Longest name or value the wire format can carry (a signed 16-bit length).
#define IPP_MAX_LENGTH 32767
// Deepest nesting of collections the decoder accepts and the encoder writes.
#define IPP_MAX_DEPTH 32

struct ipp_block_s;

// Bump allocator: memory is handed out from the newest block and only ever
// released all at once by ippDelete of the owning message.  Collection
// values share their parent message's arena (owner stays the top message).
struct ipp_arena_s {
  struct ipp_block_s *blocks;  // newest first
  unsigned char *ptr;          // free space of the newest block
  unsigned char *end;
  size_t next_size;            // size of the next block to allocate
  ipp_str *owner;              // the message whose ippDelete frees the blocks
  size_t reserved;             // bytes of all blocks taken so far
  size_t limit;                // most bytes the blocks may take, 0 for no bound
  bool over_limit;             // an allocation failed because of limit
};

// An attribute as allocated here: the public record first (so that an
// ipp_attribute_t pointer converts back), then room for the first value, so
// that a single-valued attribute takes one allocation of 64 bytes.  Once the
// values move to a larger array, first.integer holds that array's size.
typedef struct ipp_attr_rec_s {
  ipp_attribute_t attr;
  ipp_value_t first;
} ipp_attr_rec_t;

// Slots in attr->values (and attr->value_tags when set).
static inline int ippAttrCapacity(const ipp_attribute_t *attr)
{
  const ipp_attr_rec_t *rec = (const ipp_attr_rec_t *)attr;
  return attr->values == &rec->first ? 1 : rec->first.integer;
}

// Out-of-line part of ippArenaAlloc: takes a new block; returns null when
// memory runs out or the block would take the arena past its limit (then
// over_limit is set).
void *ippArenaGrow(struct ipp_arena_s *arena, size_t size);

// size bytes (8-aligned, uninitialised) from the arena, or null when memory
// runs out.  The memory lives until the owning message is deleted.
static inline void *ippArenaAlloc(struct ipp_arena_s *arena, size_t size)
{
  size = (size + 7) & ~(size_t)7;
  if ((size_t)(arena->end - arena->ptr) >= size) {
    void *p = arena->ptr;
    arena->ptr += size;
    return p;
  }
  return ippArenaGrow(arena, size);
}

// Set up rec as an attribute with no values yet, called name (already in
// the arena; null makes a separator).  Returns the attribute, not linked
// into any message.
static inline ipp_attribute_t *ippAttrInit(ipp_attr_rec_t *rec, ipp_tag_t group, char *name)
{
  ipp_attribute_t *attr = &rec->attr;
  attr->next = nullptr;
  attr->group_tag = group;
  attr->value_tag = IPP_TAG_ZERO;
  attr->name = name;
  attr->num_values = 0;
  attr->values = &rec->first;
  attr->value_tags = nullptr;
  return attr;
}

// A new attribute record with no values yet and its name copied from
// name[0..namelen) (a null name makes a separator), not linked into any
// message.  Null when memory runs out.
ipp_attribute_t *ippAttrNew(struct ipp_arena_s *arena, ipp_tag_t group, const char *name,
                            size_t namelen);

// Out-of-line part of ippAttrAppend: grows the arrays or starts value_tags.
ipp_value_t *ippAttrAppendSlow(struct ipp_arena_s *arena, ipp_attribute_t *attr, ipp_tag_t tag);

// Append one zeroed value of tag to attr, growing its arrays in the arena and
// creating attr->value_tags when the tag differs from the first value's.
// Returns the value or null when memory runs out.
static inline ipp_value_t *ippAttrAppend(struct ipp_arena_s *arena, ipp_attribute_t *attr,
                                         ipp_tag_t tag)
{
  int n = attr->num_values;
  if (n >= ippAttrCapacity(attr) ||
      (!attr->value_tags && n > 0 && tag != attr->value_tag))
    return ippAttrAppendSlow(arena, attr, tag);
  if (n == 0)
    attr->value_tag = tag;
  if (attr->value_tags)
    attr->value_tags[n] = tag;
  ipp_value_t *v = &attr->values[n];
  memset(v, 0, sizeof(*v));
  attr->num_values = n + 1;
  return v;
}

// Link attr at the end of ipp's attribute list.
static inline void ippAttrLink(ipp_str *ipp, ipp_attribute_t *attr)
{
  attr->next = nullptr;
  if (ipp->last)
    ipp->last->next = attr;
  else
    ipp->attrs = attr;
  ipp->last = attr;
}

// A new empty collection value living in arena (deleted with the arena's
// owner; ippDelete on it does nothing).  Null when memory runs out.
ipp_str *ippCollectionNew(struct ipp_arena_s *arena);

// Big-endian readers for the wire format.
static inline unsigned ippGet16(const unsigned char *p)
{
  return ((unsigned)p[0] << 8) | p[1];
}

static inline int ippGet32(const unsigned char *p)
{
  return (int)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]);
}

// True for the character-string value tags (value.string.text, no language).
static constexpr bool ippIsStringTag(int tag)
{
  return tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME ||
         (tag >= IPP_TAG_KEYWORD && tag <= IPP_TAG_MIMETYPE);
}

// How a value of a given tag is stored and encoded.
typedef enum ipp_kind_e {
  IPP_KIND_INVALID,     // delimiters, endCollection, memberAttrName: never a value
  IPP_KIND_INTEGER,     // integer, enum: 4 octets
  IPP_KIND_BOOLEAN,     // 1 octet
  IPP_KIND_DATE,        // 11 octets
  IPP_KIND_RESOLUTION,  // 9 octets
  IPP_KIND_RANGE,       // 8 octets
  IPP_KIND_STRING,      // value.string.text
  IPP_KIND_LANG,        // value.string.language and text
  IPP_KIND_COLLECTION,  // value.collection
  IPP_KIND_BYTES        // value.unknown: octetString, out-of-band, unknown and extension tags
} ipp_kind_t;

// The storage class of values of tag (0x00-0xFF).
static constexpr ipp_kind_t ippTagKindOf(int tag)
{
  switch (tag) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return IPP_KIND_INTEGER;
    case IPP_TAG_BOOLEAN:
      return IPP_KIND_BOOLEAN;
    case IPP_TAG_DATE:
      return IPP_KIND_DATE;
    case IPP_TAG_RESOLUTION:
      return IPP_KIND_RESOLUTION;
    case IPP_TAG_RANGE:
      return IPP_KIND_RANGE;
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
      return IPP_KIND_LANG;
    case IPP_TAG_BEGIN_COLLECTION:
      return IPP_KIND_COLLECTION;
    case IPP_TAG_END_COLLECTION:
    case IPP_TAG_MEMBERNAME:
      return IPP_KIND_INVALID;
    default:
      break;
  }
  if (tag < 0x10 || tag > 0xFF)
    return IPP_KIND_INVALID;
  return ippIsStringTag(tag) ? IPP_KIND_STRING : IPP_KIND_BYTES;
}

// ippTagKindOf of every octet, for the decoder's inner loop.
struct ipp_kind_table_s {
  unsigned char kind[256];
};

static constexpr ipp_kind_table_s ippMakeKindTable()
{
  ipp_kind_table_s table = {};
  for (int tag = 0; tag < 256; tag++)
    table.kind[tag] = (unsigned char)ippTagKindOf(tag);
  return table;
}

static constexpr ipp_kind_table_s IPP_KIND_TABLE = ippMakeKindTable();

// The storage class of values of tag; IPP_KIND_INVALID outside 0x00-0xFF.
static inline ipp_kind_t ippTagKind(int tag)
{
  return (unsigned)tag > 0xFF ? IPP_KIND_INVALID : (ipp_kind_t)IPP_KIND_TABLE.kind[tag];
}

#endif
