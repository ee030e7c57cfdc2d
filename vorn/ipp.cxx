// IPP messages: building, finding, copying and encoding, the standard names
// of status codes, operations and tags, and dateTime conversion.  The
// decoder lives in ipp-decode.cxx.
#include "vorn/ipp.h"
#include "vorn/ipp-private.h"

#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

// A block of arena memory; its data follows the header.  Blocks from
// HUGE_BLOCK_SIZE up are mapped on their own, aligned so that the kernel
// can back them with huge pages: a message of 100,000 jobs then costs a few
// dozen page faults instead of tens of thousands.
struct ipp_block_s {
  struct ipp_block_s *next;
  size_t mapped;              // length of the mapping, 0 when malloc'd
};

static const size_t FIRST_BLOCK_SIZE = 2048;
static const size_t MAX_BLOCK_SIZE = 8 * 1024 * 1024;
static const size_t HUGE_BLOCK_SIZE = 2 * 1024 * 1024;
// Mapped blocks of deleted messages kept for the next large message (a
// listing polled again), up to this many bytes: reusing them saves the
// kernel clearing fresh pages, a third of the decoding time of a listing.
static const size_t BLOCK_CACHE_LIMIT = 32 * 1024 * 1024;

static pthread_mutex_t block_cache_lock = PTHREAD_MUTEX_INITIALIZER;
static struct ipp_block_s *block_cache;
static size_t block_cache_bytes;
static bool block_cache_closed;

// Unmaps the cached blocks at exit; messages deleted after that unmap
// their blocks directly.
static struct BlockCacheRelease {
  ~BlockCacheRelease()
  {
    pthread_mutex_lock(&block_cache_lock);
    block_cache_closed = true;
    while (block_cache) {
      struct ipp_block_s *next = block_cache->next;
      munmap(block_cache, block_cache->mapped);
      block_cache = next;
    }
    block_cache_bytes = 0;
    pthread_mutex_unlock(&block_cache_lock);
  }
} block_cache_release;

// A cached mapped block of at least total bytes, or null.
static struct ipp_block_s *take_cached_block(size_t total)
{
  pthread_mutex_lock(&block_cache_lock);
  struct ipp_block_s **best = nullptr;
  for (struct ipp_block_s **pp = &block_cache; *pp; pp = &(*pp)->next)
    if ((*pp)->mapped >= total && (!best || (*pp)->mapped < (*best)->mapped))
      best = pp;
  struct ipp_block_s *block = nullptr;
  if (best) {
    block = *best;
    *best = block->next;
    block_cache_bytes -= block->mapped;
  }
  pthread_mutex_unlock(&block_cache_lock);
  return block;
}

// A message and its arena come from one allocation.
typedef struct ipp_message_s {
  ipp_str msg;
  struct ipp_arena_s arena;
} ipp_message_t;

// A block with room for size bytes of data: mapped and huge-page aligned
// when it is large, else (or when mapping fails) malloc'd.  Null when memory
// runs out.
static struct ipp_block_s *new_block(size_t size)
{
  size_t total = sizeof(struct ipp_block_s) + size;
  if (total >= HUGE_BLOCK_SIZE) {
    total = (total + HUGE_BLOCK_SIZE - 1) & ~(HUGE_BLOCK_SIZE - 1);
    struct ipp_block_s *cached = take_cached_block(total);
    if (cached)
      return cached;
    // Map one huge page more than needed and give back the unaligned ends.
    unsigned char *map = (unsigned char *)mmap(nullptr, total + HUGE_BLOCK_SIZE,
                                               PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      uintptr_t start = ((uintptr_t)map + HUGE_BLOCK_SIZE - 1) & ~(uintptr_t)(HUGE_BLOCK_SIZE - 1);
      size_t head = start - (uintptr_t)map;
      if (head)
        munmap(map, head);
      if (HUGE_BLOCK_SIZE - head)
        munmap((unsigned char *)start + total, HUGE_BLOCK_SIZE - head);
#ifdef MADV_HUGEPAGE
      madvise((void *)start, total, MADV_HUGEPAGE);
#endif
      struct ipp_block_s *block = (struct ipp_block_s *)start;
      block->mapped = total;
      return block;
    }
  }
  struct ipp_block_s *block = (struct ipp_block_s *)malloc(total);
  if (block)
    block->mapped = 0;
  return block;
}

// Release a block: malloc'd ones are freed, mapped ones go to the cache
// while it has room, else they are unmapped.
static void free_block(struct ipp_block_s *block)
{
  if (!block->mapped) {
    free(block);
    return;
  }
  pthread_mutex_lock(&block_cache_lock);
  bool keep = !block_cache_closed && block_cache_bytes + block->mapped <= BLOCK_CACHE_LIMIT;
  if (keep) {
    block->next = block_cache;
    block_cache = block;
    block_cache_bytes += block->mapped;
  }
  pthread_mutex_unlock(&block_cache_lock);
  if (!keep)
    munmap(block, block->mapped);
}

// Start a new block (or a block of its own for a large item) and return size
// bytes from it; null when memory runs out.
void *ippArenaGrow(struct ipp_arena_s *arena, size_t size)
{
  if (size > SIZE_MAX - sizeof(struct ipp_block_s) - 2 * MAX_BLOCK_SIZE)
    return nullptr;
  bool own_block = arena->blocks && size > arena->next_size / 2;
  size_t want = own_block || size > arena->next_size ? size : arena->next_size;
  size_t cost = sizeof(struct ipp_block_s) + want;
  if (arena->limit && (cost > arena->limit || arena->reserved > arena->limit - cost)) {
    arena->over_limit = true;
    return nullptr;
  }
  struct ipp_block_s *block = new_block(want);
  if (!block)
    return nullptr;
  arena->reserved += block->mapped ? block->mapped : cost;
  unsigned char *data = (unsigned char *)(block + 1);
  if (own_block) {
    // A large item gets a block of its own behind the newest one, so the
    // free space left in the newest block stays in use.
    block->next = arena->blocks->next;
    arena->blocks->next = block;
    return data;
  }
  if (block->mapped)
    want = block->mapped - sizeof(struct ipp_block_s);
  block->next = arena->blocks;
  arena->blocks = block;
  arena->ptr = data + size;
  arena->end = data + want;
  if (arena->next_size < MAX_BLOCK_SIZE)
    arena->next_size *= 2;
  return data;
}

// Copy s[0..len) into the arena with a terminating NUL; null when memory
// runs out.
static char *arena_strndup(struct ipp_arena_s *arena, const char *s, size_t len)
{
  char *copy = (char *)ippArenaAlloc(arena, len + 1);
  if (!copy)
    return nullptr;
  memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

// A new empty IPP/1.1 message owning its arena; null when memory runs out.
// The caller deletes it with ippDelete.
ipp_str *ippNew(void)
{
  ipp_message_t *m = (ipp_message_t *)calloc(1, sizeof(ipp_message_t));
  if (!m)
    return nullptr;
  m->msg.version[0] = 1;
  m->msg.version[1] = 1;
  m->msg.arena = &m->arena;
  m->arena.next_size = FIRST_BLOCK_SIZE;
  m->arena.owner = &m->msg;
  return &m->msg;
}

// A new request for op with request id 1; null when memory runs out.
ipp_str *ippNewRequest(ipp_op_t op)
{
  ipp_str *ipp = ippNew();
  if (!ipp)
    return nullptr;
  ipp->operation_id = op;
  ipp->request_id = 1;
  return ipp;
}

// Free the message with all its memory; null is ignored.  A collection value
// (arena->owner differs) goes with its top message, so deleting it alone does
// nothing.
void ippDelete(ipp_str *ipp)
{
  if (!ipp || !ipp->arena || ipp->arena->owner != ipp)
    return;
  struct ipp_block_s *block = ipp->arena->blocks;
  while (block) {
    struct ipp_block_s *next = block->next;
    free_block(block);
    block = next;
  }
  free((ipp_message_t *)ipp);
}

// Bytes of memory the message's values take (its arena's blocks).
size_t ippMemorySize(const ipp_str *ipp)
{
  return ipp && ipp->arena ? ipp->arena->reserved : 0;
}

// A zeroed message record in arena that shares it (a collection value).
ipp_str *ippCollectionNew(struct ipp_arena_s *arena)
{
  ipp_str *col = (ipp_str *)ippArenaAlloc(arena, sizeof(ipp_str));
  if (!col)
    return nullptr;
  memset(col, 0, sizeof(*col));
  col->arena = arena;
  return col;
}

// A record with its name copied right behind it; null when memory runs out.
ipp_attribute_t *ippAttrNew(struct ipp_arena_s *arena, ipp_tag_t group, const char *name,
                            size_t namelen)
{
  size_t name_size = name ? namelen + 1 : 0;
  ipp_attr_rec_t *rec = (ipp_attr_rec_t *)ippArenaAlloc(arena, sizeof(ipp_attr_rec_t) + name_size);
  if (!rec)
    return nullptr;
  char *copy = nullptr;
  if (name) {
    copy = (char *)(rec + 1);
    memcpy(copy, name, namelen);
    copy[namelen] = '\0';
  }
  return ippAttrInit(rec, group, copy);
}

// Grow the value (and tag) arrays, or start per-value tags, then append;
// null when memory runs out.
ipp_value_t *ippAttrAppendSlow(struct ipp_arena_s *arena, ipp_attribute_t *attr, ipp_tag_t tag)
{
  ipp_attr_rec_t *rec = (ipp_attr_rec_t *)attr;
  int n = attr->num_values;
  int capacity = ippAttrCapacity(attr);
  if (n == 0)
    attr->value_tag = tag;
  if (n >= capacity) {
    if (capacity > INT_MAX / 4)
      return nullptr;
    // From one value straight to four: most lists are short.
    capacity = capacity == 1 ? 4 : capacity * 2;
    ipp_value_t *values = (ipp_value_t *)ippArenaAlloc(arena, capacity * sizeof(ipp_value_t));
    if (!values)
      return nullptr;
    memcpy(values, attr->values, n * sizeof(ipp_value_t));
    if (attr->value_tags) {
      ipp_tag_t *tags = (ipp_tag_t *)ippArenaAlloc(arena, capacity * sizeof(ipp_tag_t));
      if (!tags)
        return nullptr;
      memcpy(tags, attr->value_tags, n * sizeof(ipp_tag_t));
      attr->value_tags = tags;
    }
    attr->values = values;
    rec->first.integer = capacity;
  }
  if (!attr->value_tags && tag != attr->value_tag) {
    ipp_tag_t *tags = (ipp_tag_t *)ippArenaAlloc(arena, capacity * sizeof(ipp_tag_t));
    if (!tags)
      return nullptr;
    for (int i = 0; i < n; i++)
      tags[i] = attr->value_tag;
    attr->value_tags = tags;
  }
  if (attr->value_tags)
    attr->value_tags[n] = tag;
  ipp_value_t *v = &attr->values[n];
  memset(v, 0, sizeof(*v));
  attr->num_values = n + 1;
  return v;
}

// True for a tag that may be an attribute's group: a delimiter other than
// end-of-attributes, or IPP_TAG_ZERO for collection members and attributes
// that continue the current group.
static bool valid_group(ipp_tag_t group)
{
  return group >= IPP_TAG_ZERO && group < 0x10 && group != IPP_TAG_END;
}

// A new attribute with num zeroed values of tag linked at the end of ipp, or
// null when an argument is invalid or memory runs out.
static ipp_attribute_t *add_attr(ipp_str *ipp, ipp_tag_t group, ipp_tag_t tag,
                                 const char *name, int num)
{
  if (!ipp || !ipp->arena || !valid_group(group) || !name || !*name || num < 1)
    return nullptr;
  ipp_attribute_t *attr = ippAttrNew(ipp->arena, group, name, strlen(name));
  if (!attr)
    return nullptr;
  if (num > 1) {
    if ((size_t)num > SIZE_MAX / sizeof(ipp_value_t))
      return nullptr;
    ipp_value_t *values = (ipp_value_t *)ippArenaAlloc(ipp->arena, num * sizeof(ipp_value_t));
    if (!values)
      return nullptr;
    attr->values = values;
    ((ipp_attr_rec_t *)attr)->first.integer = num;
  }
  memset(attr->values, 0, num * sizeof(ipp_value_t));
  attr->num_values = num;
  attr->value_tag = tag;
  ippAttrLink(ipp, attr);
  return attr;
}

// One string value; null on invalid arguments or when memory runs out.
ipp_attribute_t *ippAddString(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                              const char *name, const char *language, const char *value)
{
  return ippAddStrings(ipp, group, type, name, 1, language, &value);
}

// num_values string values of a character-string or *WithLanguage tag (the
// language shared by all); null on invalid arguments or out of memory.
ipp_attribute_t *ippAddStrings(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                               const char *name, int num_values, const char *language,
                               const char *const *values)
{
  ipp_kind_t kind = ippTagKind(type);
  if (kind != IPP_KIND_STRING && kind != IPP_KIND_LANG)
    return nullptr;
  if (!values || (kind == IPP_KIND_LANG && !language))
    return nullptr;
  for (int i = 0; i < num_values; i++)
    if (!values[i])
      return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, type, name, num_values);
  if (!attr)
    return nullptr;
  char *lang = nullptr;
  if (kind == IPP_KIND_LANG) {
    lang = arena_strndup(ipp->arena, language, strlen(language));
    if (!lang)
      return nullptr;
  }
  for (int i = 0; i < num_values; i++) {
    attr->values[i].string.language = lang;
    attr->values[i].string.text = arena_strndup(ipp->arena, values[i], strlen(values[i]));
    if (!attr->values[i].string.text)
      return nullptr;
  }
  return attr;
}

// One integer or enum value; null on invalid arguments or out of memory.
ipp_attribute_t *ippAddInteger(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                               const char *name, int value)
{
  return ippAddIntegers(ipp, group, type, name, 1, &value);
}

// num_values integer or enum values; null on invalid arguments or out of memory.
ipp_attribute_t *ippAddIntegers(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                                const char *name, int num_values, const int *values)
{
  if (ippTagKind(type) != IPP_KIND_INTEGER || !values)
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, type, name, num_values);
  if (!attr)
    return nullptr;
  for (int i = 0; i < num_values; i++)
    attr->values[i].integer = values[i];
  return attr;
}

// One boolean (any non-zero char is true); null on invalid arguments.
ipp_attribute_t *ippAddBoolean(ipp_str *ipp, ipp_tag_t group, const char *name, char value)
{
  return ippAddBooleans(ipp, group, name, 1, &value);
}

// num_values booleans; null on invalid arguments or out of memory.
ipp_attribute_t *ippAddBooleans(ipp_str *ipp, ipp_tag_t group, const char *name,
                                int num_values, const char *values)
{
  if (!values)
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_BOOLEAN, name, num_values);
  if (!attr)
    return nullptr;
  for (int i = 0; i < num_values; i++)
    attr->values[i].boolean = values[i] ? 1 : 0;
  return attr;
}

// One dateTime value (11 octets copied); null on invalid arguments.
ipp_attribute_t *ippAddDate(ipp_str *ipp, ipp_tag_t group, const char *name,
                            const unsigned char value[11])
{
  if (!value)
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_DATE, name, 1);
  if (attr)
    memcpy(attr->values[0].date, value, 11);
  return attr;
}

// One resolution in dots per inch or per cm; null for other units.
ipp_attribute_t *ippAddResolution(ipp_str *ipp, ipp_tag_t group, const char *name,
                                  ipp_res_t units, int xres, int yres)
{
  if (units != IPP_RES_PER_INCH && units != IPP_RES_PER_CM)
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_RESOLUTION, name, 1);
  if (attr) {
    attr->values[0].resolution.xres = xres;
    attr->values[0].resolution.yres = yres;
    attr->values[0].resolution.units = units;
  }
  return attr;
}

// One rangeOfInteger; null on invalid arguments or out of memory.
ipp_attribute_t *ippAddRange(ipp_str *ipp, ipp_tag_t group, const char *name,
                             int lower, int upper)
{
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_RANGE, name, 1);
  if (attr) {
    attr->values[0].range.lower = lower;
    attr->values[0].range.upper = upper;
  }
  return attr;
}

// One octetString with length bytes of data copied; null on invalid arguments.
ipp_attribute_t *ippAddOctetString(ipp_str *ipp, ipp_tag_t group, const char *name,
                                   const void *data, int length)
{
  if (length < 0 || (length > 0 && !data))
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_STRING, name, 1);
  if (!attr || length == 0)
    return attr;
  void *copy = ippArenaAlloc(ipp->arena, (size_t)length);
  if (!copy)
    return nullptr;
  memcpy(copy, data, (size_t)length);
  attr->values[0].unknown.length = length;
  attr->values[0].unknown.data = copy;
  return attr;
}

static ipp_str *copy_collection(struct ipp_arena_s *arena, const ipp_str *src, int depth);

// Deep-copy value (of tag) into dst with its strings, bytes and collections
// in arena; false when memory runs out or collections nest too deep.
static bool copy_value(struct ipp_arena_s *arena, ipp_tag_t tag, ipp_value_t *dst,
                       const ipp_value_t *src, int depth)
{
  *dst = *src;
  switch (ippTagKind(tag)) {
    case IPP_KIND_LANG:
      if (src->string.language) {
        dst->string.language = arena_strndup(arena, src->string.language,
                                             strlen(src->string.language));
        if (!dst->string.language)
          return false;
      }
      // fall through
    case IPP_KIND_STRING:
      if (src->string.text) {
        dst->string.text = arena_strndup(arena, src->string.text, strlen(src->string.text));
        if (!dst->string.text)
          return false;
      }
      return true;
    case IPP_KIND_COLLECTION:
      if (!src->collection)
        return true;
      dst->collection = copy_collection(arena, src->collection, depth + 1);
      return dst->collection != nullptr;
    case IPP_KIND_BYTES:
      if (src->unknown.length > 0 && src->unknown.data) {
        dst->unknown.data = ippArenaAlloc(arena, (size_t)src->unknown.length);
        if (!dst->unknown.data)
          return false;
        memcpy(dst->unknown.data, src->unknown.data, (size_t)src->unknown.length);
      }
      return true;
    default:
      return true;
  }
}

// A copy of the collection src in arena, or null when memory runs out or it
// nests deeper than a message may carry.
static ipp_str *copy_collection(struct ipp_arena_s *arena, const ipp_str *src, int depth)
{
  if (depth > IPP_MAX_DEPTH)
    return nullptr;
  ipp_str *col = ippCollectionNew(arena);
  if (!col)
    return nullptr;
  for (const ipp_attribute_t *a = src->attrs; a; a = a->next) {
    ipp_attribute_t *c = ippAttrNew(arena, a->group_tag, a->name, a->name ? strlen(a->name) : 0);
    if (!c)
      return nullptr;
    c->value_tag = a->value_tag;
    for (int i = 0; i < a->num_values; i++) {
      ipp_tag_t tag = ippValueTag(a, i);
      ipp_value_t *v = ippAttrAppend(arena, c, tag);
      if (!v || !copy_value(arena, tag, v, &a->values[i], depth))
        return nullptr;
    }
    ippAttrLink(col, c);
  }
  return col;
}

// One collection value, deep-copied into ipp; null on invalid arguments, out
// of memory or nesting deeper than a message can carry.
ipp_attribute_t *ippAddCollection(ipp_str *ipp, ipp_tag_t group, const char *name,
                                  const ipp_str *value)
{
  if (!value)
    return nullptr;
  ipp_attribute_t *attr = add_attr(ipp, group, IPP_TAG_BEGIN_COLLECTION, name, 1);
  if (!attr)
    return nullptr;
  attr->values[0].collection = copy_collection(ipp->arena, value, 1);
  if (!attr->values[0].collection) {
    ippDeleteAttribute(ipp, attr);
    return nullptr;
  }
  return attr;
}

// One out-of-band value (tags 0x10-0x1F) with no data; null for other tags.
ipp_attribute_t *ippAddOutOfBand(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                                 const char *name)
{
  if (type < IPP_TAG_UNSUPPORTED_VALUE || type > 0x1F)
    return nullptr;
  return add_attr(ipp, group, type, name, 1);
}

// A separator with value_tag IPP_TAG_ZERO; null when memory runs out.
ipp_attribute_t *ippAddSeparator(ipp_str *ipp)
{
  if (!ipp || !ipp->arena)
    return nullptr;
  ipp_attribute_t *attr = ippAttrNew(ipp->arena, IPP_TAG_ZERO, nullptr, 0);
  if (attr)
    ippAttrLink(ipp, attr);
  return attr;
}

// A zeroed value appended to attr, an attribute of ipp itself; null for a
// separator, a foreign attribute, a tag that cannot be a value, or out of memory.
ipp_value_t *ippAddValue(ipp_str *ipp, ipp_attribute_t *attr, ipp_tag_t type)
{
  if (!ipp || !ipp->arena || !attr || !attr->name || ippTagKind(type) == IPP_KIND_INVALID)
    return nullptr;
  if (attr != ipp->last) {
    const ipp_attribute_t *a = ipp->attrs;
    while (a && a != attr)
      a = a->next;
    if (!a)
      return nullptr;
  }
  return ippAttrAppend(ipp->arena, attr, type);
}

// The first attribute from start on called name with first value tag type
// (IPP_TAG_ZERO: any); separators never match.
static ipp_attribute_t *find_from(ipp_attribute_t *start, const char *name, ipp_tag_t type)
{
  for (ipp_attribute_t *a = start; a; a = a->next)
    if (a->name && (type == IPP_TAG_ZERO || a->value_tag == type) && !strcmp(a->name, name))
      return a;
  return nullptr;
}

// The first attribute called name of first value tag type (IPP_TAG_ZERO: any),
// or null; sets the search cursor.
ipp_attribute_t *ippFindAttribute(ipp_str *ipp, const char *name, ipp_tag_t type)
{
  if (!ipp || !name)
    return nullptr;
  ipp->current = find_from(ipp->attrs, name, type);
  return ipp->current;
}

// The next attribute after the cursor called name of first value tag type, or
// null; moves the cursor.  Without a previous match it starts at the first.
ipp_attribute_t *ippFindNextAttribute(ipp_str *ipp, const char *name, ipp_tag_t type)
{
  if (!ipp || !name)
    return nullptr;
  ipp->current = find_from(ipp->current ? ipp->current->next : ipp->attrs, name, type);
  return ipp->current;
}

// Unlink attr from ipp (ignored when it is not there); its memory goes with
// the message.  The cursor moves back to the attribute before attr, so that
// ippFindNextAttribute continues with the one after it.
void ippDeleteAttribute(ipp_str *ipp, ipp_attribute_t *attr)
{
  if (!ipp || !attr)
    return;
  ipp_attribute_t *prev = nullptr;
  ipp_attribute_t *a = ipp->attrs;
  while (a && a != attr) {
    prev = a;
    a = a->next;
  }
  if (!a)
    return;
  if (prev)
    prev->next = attr->next;
  else
    ipp->attrs = attr->next;
  if (ipp->last == attr)
    ipp->last = prev;
  if (ipp->current == attr)
    ipp->current = prev;
  attr->next = nullptr;
}

// The tag of value i of attr; IPP_TAG_ZERO for a null attribute or an index
// out of range.
ipp_tag_t ippValueTag(const ipp_attribute_t *attr, int i)
{
  if (!attr || i < 0 || i >= attr->num_values)
    return IPP_TAG_ZERO;
  return attr->value_tags ? attr->value_tags[i] : attr->value_tag;
}

// Output of the encoder.  With WRITE false it only counts, so the same code
// measures the message and then writes it into a buffer of that size.
template <bool WRITE>
struct Sink {
  unsigned char *buf;
  size_t n;

  void byte(unsigned v)
  {
    if (WRITE)
      buf[n] = (unsigned char)v;
    n++;
  }
  void u16(unsigned v)
  {
    if (WRITE) {
      buf[n] = (unsigned char)(v >> 8);
      buf[n + 1] = (unsigned char)v;
    }
    n += 2;
  }
  void u32(int v)
  {
    if (WRITE) {
      unsigned u = (unsigned)v;
      buf[n] = (unsigned char)(u >> 24);
      buf[n + 1] = (unsigned char)(u >> 16);
      buf[n + 2] = (unsigned char)(u >> 8);
      buf[n + 3] = (unsigned char)u;
    }
    n += 4;
  }
  void bytes(const void *data, size_t len)
  {
    if (WRITE && len)
      memcpy(buf + n, data, len);
    n += len;
  }
};

template <bool WRITE>
static bool put_members(Sink<WRITE> &s, const ipp_str *col, int depth);

// Write one value item: tag, the name (empty for additional values and
// collection members), the value.  False when the value cannot be encoded.
template <bool WRITE>
static bool put_value(Sink<WRITE> &s, ipp_tag_t tag, const char *name, size_t namelen,
                      const ipp_value_t *v, int depth)
{
  s.byte(tag);
  s.u16((unsigned)namelen);
  s.bytes(name, namelen);
  switch (ippTagKind(tag)) {
    case IPP_KIND_INTEGER:
      s.u16(4);
      s.u32(v->integer);
      return true;
    case IPP_KIND_BOOLEAN:
      s.u16(1);
      s.byte((unsigned char)v->boolean);
      return true;
    case IPP_KIND_DATE:
      s.u16(11);
      s.bytes(v->date, 11);
      return true;
    case IPP_KIND_RESOLUTION:
      s.u16(9);
      s.u32(v->resolution.xres);
      s.u32(v->resolution.yres);
      s.byte((unsigned)v->resolution.units);
      return true;
    case IPP_KIND_RANGE:
      s.u16(8);
      s.u32(v->range.lower);
      s.u32(v->range.upper);
      return true;
    case IPP_KIND_STRING: {
      size_t len = v->string.text ? strlen(v->string.text) : 0;
      if (len > IPP_MAX_LENGTH)
        return false;
      s.u16((unsigned)len);
      s.bytes(v->string.text, len);
      return true;
    }
    case IPP_KIND_LANG: {
      size_t llen = v->string.language ? strlen(v->string.language) : 0;
      size_t tlen = v->string.text ? strlen(v->string.text) : 0;
      if (llen > IPP_MAX_LENGTH || tlen > IPP_MAX_LENGTH || 4 + llen + tlen > IPP_MAX_LENGTH)
        return false;
      s.u16((unsigned)(4 + llen + tlen));
      s.u16((unsigned)llen);
      s.bytes(v->string.language, llen);
      s.u16((unsigned)tlen);
      s.bytes(v->string.text, tlen);
      return true;
    }
    case IPP_KIND_BYTES: {
      int len = v->unknown.length;
      if (len < 0 || len > IPP_MAX_LENGTH || (len > 0 && !v->unknown.data) ||
          (tag == IPP_TAG_EXTENSION && len < 4))
        return false;
      s.u16((unsigned)len);
      s.bytes(v->unknown.data, (size_t)len);
      return true;
    }
    case IPP_KIND_COLLECTION:
      s.u16(0);
      if (!v->collection || depth >= IPP_MAX_DEPTH || !put_members(s, v->collection, depth + 1))
        return false;
      s.byte(IPP_TAG_END_COLLECTION);
      s.u16(0);
      s.u16(0);
      return true;
    default:
      return false;
  }
}

// Write the members of a collection: memberAttrName then the values of each.
template <bool WRITE>
static bool put_members(Sink<WRITE> &s, const ipp_str *col, int depth)
{
  for (const ipp_attribute_t *a = col->attrs; a; a = a->next) {
    if (!a->name)
      continue;
    size_t namelen = strlen(a->name);
    if (namelen == 0 || namelen > IPP_MAX_LENGTH || a->num_values < 1)
      return false;
    s.byte(IPP_TAG_MEMBERNAME);
    s.u16(0);
    s.u16((unsigned)namelen);
    s.bytes(a->name, namelen);
    for (int i = 0; i < a->num_values; i++)
      if (!put_value(s, ippValueTag(a, i), "", 0, &a->values[i], depth))
        return false;
  }
  return true;
}

// Write the whole message; false when some attribute cannot be encoded.
// A group tag is written whenever the group changes; a separator writes its
// delimiter, or (value_tag IPP_TAG_ZERO) makes the next attribute write its
// group tag even when the group is the same.
template <bool WRITE>
static bool put_message(Sink<WRITE> &s, const ipp_str *ipp)
{
  s.bytes(ipp->version, 2);
  s.u16((unsigned)ipp->operation_id & 0xFFFF);
  s.u32(ipp->request_id);
  int group = IPP_TAG_ZERO;
  for (const ipp_attribute_t *a = ipp->attrs; a; a = a->next) {
    if (!a->name) {
      group = valid_group(a->value_tag) ? a->value_tag : IPP_TAG_ZERO;
      if (group != IPP_TAG_ZERO)
        s.byte(group);
      continue;
    }
    if (a->group_tag == IPP_TAG_ZERO) {
      if (group == IPP_TAG_ZERO)
        return false;
    } else if (a->group_tag != group) {
      if (!valid_group(a->group_tag))
        return false;
      group = a->group_tag;
      s.byte(group);
    }
    size_t namelen = strlen(a->name);
    if (namelen == 0 || namelen > IPP_MAX_LENGTH || a->num_values < 1)
      return false;
    for (int i = 0; i < a->num_values; i++)
      if (!put_value(s, ippValueTag(a, i), i ? "" : a->name, i ? 0 : namelen, &a->values[i], 0))
        return false;
  }
  s.byte(IPP_TAG_END);
  return true;
}

// Bytes of the message's wire form; 0 when it cannot be encoded.
size_t ippLength(const ipp_str *ipp)
{
  if (!ipp)
    return 0;
  Sink<false> count = {nullptr, 0};
  return put_message(count, ipp) ? count.n : 0;
}

// The wire form in one malloc'd buffer of ippLength bytes (the caller frees
// it), or null with *length 0 when the message cannot be encoded.
unsigned char *ippEncode(const ipp_str *ipp, size_t *length)
{
  size_t size = ippLength(ipp);
  if (length)
    *length = 0;
  if (size == 0)
    return nullptr;
  unsigned char *buf = (unsigned char *)malloc(size);
  if (!buf)
    return nullptr;
  Sink<true> out = {buf, 0};
  put_message(out, ipp);
  if (length)
    *length = size;
  return buf;
}

typedef struct name_entry_s {
  int code;
  const char *name;
} name_entry_t;

static const name_entry_t STATUS_NAMES[] = {
  {0x0000, "successful-ok"},
  {0x0001, "successful-ok-ignored-or-substituted-attributes"},
  {0x0002, "successful-ok-conflicting-attributes"},
  {0x0400, "client-error-bad-request"},
  {0x0401, "client-error-forbidden"},
  {0x0402, "client-error-not-authenticated"},
  {0x0403, "client-error-not-authorized"},
  {0x0404, "client-error-not-possible"},
  {0x0405, "client-error-timeout"},
  {0x0406, "client-error-not-found"},
  {0x0407, "client-error-gone"},
  {0x0408, "client-error-request-entity-too-large"},
  {0x0409, "client-error-request-value-too-long"},
  {0x040A, "client-error-document-format-not-supported"},
  {0x040B, "client-error-attributes-or-values-not-supported"},
  {0x040C, "client-error-uri-scheme-not-supported"},
  {0x040D, "client-error-charset-not-supported"},
  {0x040E, "client-error-conflicting-attributes"},
  {0x040F, "client-error-compression-not-supported"},
  {0x0410, "client-error-compression-error"},
  {0x0411, "client-error-document-format-error"},
  {0x0412, "client-error-document-access-error"},
  {0x0500, "server-error-internal-error"},
  {0x0501, "server-error-operation-not-supported"},
  {0x0502, "server-error-service-unavailable"},
  {0x0503, "server-error-version-not-supported"},
  {0x0504, "server-error-device-error"},
  {0x0505, "server-error-temporary-error"},
  {0x0506, "server-error-not-accepting-jobs"},
  {0x0507, "server-error-busy"},
  {0x0508, "server-error-job-canceled"},
  {0x0509, "server-error-multiple-document-jobs-not-supported"},
  {VORN_CANCELLED, "cancelled"},
  {VORN_TOO_LARGE, "too-large"},
};

static const name_entry_t OPERATION_NAMES[] = {
  {0x0002, "Print-Job"},
  {0x0003, "Print-URI"},
  {0x0004, "Validate-Job"},
  {0x0005, "Create-Job"},
  {0x0006, "Send-Document"},
  {0x0007, "Send-URI"},
  {0x0008, "Cancel-Job"},
  {0x0009, "Get-Job-Attributes"},
  {0x000A, "Get-Jobs"},
  {0x000B, "Get-Printer-Attributes"},
  {0x000C, "Hold-Job"},
  {0x000D, "Release-Job"},
  {0x000E, "Restart-Job"},
  {0x0010, "Pause-Printer"},
  {0x0011, "Resume-Printer"},
  {0x0012, "Purge-Jobs"},
  {0x4001, "VORN-Get-Default"},
  {0x4002, "VORN-Get-Printers"},
  {0x4003, "VORN-Add-Printer"},
  {0x4004, "VORN-Delete-Printer"},
  {0x4005, "VORN-Get-Classes"},
  {0x4006, "VORN-Add-Class"},
  {0x4007, "VORN-Delete-Class"},
  {0x4008, "VORN-Accept-Jobs"},
  {0x4009, "VORN-Reject-Jobs"},
  {0x400A, "VORN-Set-Default"},
  {0x400B, "VORN-Get-Devices"},
  {0x400C, "VORN-Get-PPDs"},
};

static const name_entry_t JOB_STATE_NAMES[] = {
  {IPP_JOB_PENDING, "pending"},
  {IPP_JOB_HELD, "pending-held"},
  {IPP_JOB_PROCESSING, "processing"},
  {IPP_JOB_STOPPED, "processing-stopped"},
  {IPP_JOB_CANCELLED, "canceled"},
  {IPP_JOB_ABORTED, "aborted"},
  {IPP_JOB_COMPLETED, "completed"},
};

static const name_entry_t PRINTER_STATE_NAMES[] = {
  {IPP_PRINTER_IDLE, "idle"},
  {IPP_PRINTER_PROCESSING, "processing"},
  {IPP_PRINTER_STOPPED, "stopped"},
};

// printer-state-reasons suffixes and what they say.
static const struct {
  const char *suffix;
  ipp_severity_t severity;
} REASON_SUFFIXES[] = {
  {"-report", IPP_SEVERITY_REPORT},
  {"-warning", IPP_SEVERITY_WARNING},
  {"-error", IPP_SEVERITY_ERROR},
};

static const name_entry_t TAG_NAMES[] = {
  {IPP_TAG_ZERO, "zero"},
  {IPP_TAG_OPERATION, "operation-attributes-tag"},
  {IPP_TAG_JOB, "job-attributes-tag"},
  {IPP_TAG_END, "end-of-attributes-tag"},
  {IPP_TAG_PRINTER, "printer-attributes-tag"},
  {IPP_TAG_UNSUPPORTED_GROUP, "unsupported-attributes-tag"},
  {IPP_TAG_SUBSCRIPTION, "subscription-attributes-tag"},
  {IPP_TAG_EVENT_NOTIFICATION, "event-notification-attributes-tag"},
  {IPP_TAG_RESOURCE, "resource-attributes-tag"},
  {IPP_TAG_DOCUMENT, "document-attributes-tag"},
  {IPP_TAG_UNSUPPORTED_VALUE, "unsupported"},
  {IPP_TAG_DEFAULT, "default"},
  {IPP_TAG_UNKNOWN, "unknown"},
  {IPP_TAG_NOVALUE, "no-value"},
  {IPP_TAG_NOTSETTABLE, "not-settable"},
  {IPP_TAG_DELETEATTR, "delete-attribute"},
  {IPP_TAG_ADMINDEFINE, "admin-define"},
  {IPP_TAG_INTEGER, "integer"},
  {IPP_TAG_BOOLEAN, "boolean"},
  {IPP_TAG_ENUM, "enum"},
  {IPP_TAG_STRING, "octetString"},
  {IPP_TAG_DATE, "dateTime"},
  {IPP_TAG_RESOLUTION, "resolution"},
  {IPP_TAG_RANGE, "rangeOfInteger"},
  {IPP_TAG_BEGIN_COLLECTION, "begCollection"},
  {IPP_TAG_TEXTLANG, "textWithLanguage"},
  {IPP_TAG_NAMELANG, "nameWithLanguage"},
  {IPP_TAG_END_COLLECTION, "endCollection"},
  {IPP_TAG_TEXT, "textWithoutLanguage"},
  {IPP_TAG_NAME, "nameWithoutLanguage"},
  {IPP_TAG_KEYWORD, "keyword"},
  {IPP_TAG_URI, "uri"},
  {IPP_TAG_URISCHEME, "uriScheme"},
  {IPP_TAG_CHARSET, "charset"},
  {IPP_TAG_LANGUAGE, "naturalLanguage"},
  {IPP_TAG_MIMETYPE, "mimeMediaType"},
  {IPP_TAG_MEMBERNAME, "memberAttrName"},
  {IPP_TAG_EXTENSION, "extension"},
};

// The name of code in table, or "0x%04x" in buf (16 bytes).
static const char *lookup_name(const name_entry_t *table, size_t count, int code, char *buf)
{
  for (size_t i = 0; i < count; i++)
    if (table[i].code == code)
      return table[i].name;
  snprintf(buf, 16, "0x%04x", (unsigned)code & 0xFFFFFFFFu);
  return buf;
}

// The RFC 8011 name of a status code, or "0x%04x" in a per-thread buffer.
const char *ippErrorString(int status)
{
  static thread_local char buf[16];
  return lookup_name(STATUS_NAMES, sizeof(STATUS_NAMES) / sizeof(STATUS_NAMES[0]), status, buf);
}

// The name of an operation code, or "0x%04x" in a per-thread buffer.
const char *ippOpString(int op)
{
  static thread_local char buf[16];
  return lookup_name(OPERATION_NAMES, sizeof(OPERATION_NAMES) / sizeof(OPERATION_NAMES[0]), op,
                     buf);
}

// The name of a delimiter or value tag, or "0x%04x" in a per-thread buffer.
const char *ippTagString(int tag)
{
  static thread_local char buf[16];
  return lookup_name(TAG_NAMES, sizeof(TAG_NAMES) / sizeof(TAG_NAMES[0]), tag, buf);
}

// The RFC 8011 keyword of a job-state value, or "0x%04x" in a per-thread buffer.
const char *ippJobStateString(int state)
{
  static thread_local char buf[16];
  return lookup_name(JOB_STATE_NAMES, sizeof(JOB_STATE_NAMES) / sizeof(JOB_STATE_NAMES[0]), state,
                     buf);
}

// The RFC 8011 keyword of a printer-state value, or "0x%04x" in a per-thread buffer.
const char *ippPrinterStateString(int state)
{
  static thread_local char buf[16];
  return lookup_name(PRINTER_STATE_NAMES,
                     sizeof(PRINTER_STATE_NAMES) / sizeof(PRINTER_STATE_NAMES[0]), state, buf);
}

// A suffix alone ("-error") is no keyword with a suffix: it keeps its text as
// the base and counts as an error like any keyword without one.
ipp_severity_t ippReasonSeverity(const char *reason, char *base, size_t baselen)
{
  if (!reason)
    reason = "";
  size_t length = strlen(reason);
  size_t kept = length;
  ipp_severity_t severity = IPP_SEVERITY_ERROR;
  if (!length || !strcmp(reason, "none")) {
    severity = IPP_SEVERITY_NONE;
  } else {
    for (const auto &s : REASON_SUFFIXES) {
      size_t n = strlen(s.suffix);
      if (length > n && !strcmp(reason + length - n, s.suffix)) {
        severity = s.severity;
        kept = length - n;
        break;
      }
    }
  }
  if (base && baselen) {
    size_t copy = kept < baselen - 1 ? kept : baselen - 1;
    memcpy(base, reason, copy);
    base[copy] = '\0';
  }
  return severity;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
static long long days_from_civil(long long y, int m, int d)
{
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date is written in UTC with deci-seconds 0; all zero when gmtime fails.
void ippTimeToDate(time_t t, unsigned char date[11])
{
  struct tm tm;
  memset(date, 0, 11);
  if (!gmtime_r(&t, &tm))
    return;
  unsigned year = (unsigned)(tm.tm_year + 1900);
  date[0] = (unsigned char)(year >> 8);
  date[1] = (unsigned char)year;
  date[2] = (unsigned char)(tm.tm_mon + 1);
  date[3] = (unsigned char)tm.tm_mday;
  date[4] = (unsigned char)tm.tm_hour;
  date[5] = (unsigned char)tm.tm_min;
  date[6] = (unsigned char)tm.tm_sec;
  date[7] = 0;
  date[8] = '+';
  date[9] = 0;
  date[10] = 0;
}

// The UTC offset in octets 8-10 is applied; a month outside 1-12 counts as 1.
time_t ippDateToTime(const unsigned char date[11])
{
  long long year = ((long long)date[0] << 8) | date[1];
  int month = date[2] >= 1 && date[2] <= 12 ? date[2] : 1;
  long long t = days_from_civil(year, month, date[3]) * 86400 + date[4] * 3600LL +
                date[5] * 60LL + date[6];
  long offset = date[9] * 3600L + date[10] * 60L;
  if (date[8] == '+')
    t -= offset;
  else if (date[8] == '-')
    t += offset;
  return (time_t)t;
}
