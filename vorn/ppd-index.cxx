// The reader's memory: the arena that holds a parsed file's records and
// texts until ppdClose, and the open-addressing hash indices that find
// options, choices, groups, sizes and constraint sides by keyword.
#include "vorn/ppd-read.h"

static const size_t ARENA_BLOCK = (size_t)64 << 10;
static const size_t ARENA_BLOCK_MAX = (size_t)4 << 20;

// arena_alloc when the current block lacks room (n already rounded): a
// new block; null when memory runs out.
void *ppdArenaGrow(ppd_private_s *priv, size_t n)
{
  ppd_arena_s *block = priv->arena;
  size_t size = block ? block->size * 2 : ARENA_BLOCK;
  if (size > ARENA_BLOCK_MAX)
    size = ARENA_BLOCK_MAX;
  if (size < n)
    size = n;
  ppd_arena_s *fresh = (ppd_arena_s *)malloc(sizeof(ppd_arena_s) + size);
  if (!fresh)
    return nullptr;
  fresh->used = n;
  fresh->size = size;
  if (block && block->size - block->used > size - n) {
    // A large request leaves the current block in front for what follows.
    fresh->next = block->next;
    block->next = fresh;
  } else {
    fresh->next = block;
    priv->arena = fresh;
  }
  return fresh + 1;
}

// Release every block of the arena.
void ppdArenaFree(ppd_arena_s *block)
{
  while (block) {
    ppd_arena_s *next = block->next;
    free(block);
    block = next;
  }
}

// The hash of s[0..len), the rest read one byte at a time.
uint32_t ppdHashKeyword(const char *s, size_t len)
{
  size_t i;
  uint64_t h = hash_words(s, len, &i);
  uint64_t tail = 0;
  for (size_t k = 0; i + k < len; k++)
    tail |= (uint64_t)((unsigned char)s[i + k] | 0x20) << (8 * k);
  return hash_finish(h, tail);
}

// Room for about n entries before the index grows; 0 when memory runs out.
int ppdIndexReserve(Index &ix, unsigned n)
{
  unsigned cap = 64;
  while (cap < 2 * n && cap < (1u << 20))
    cap *= 2;
  ppd_slot_t *slots = (ppd_slot_t *)malloc(cap * sizeof(ppd_slot_t));
  if (!slots)
    return 0;
  for (unsigned i = 0; i < cap; i++)
    slots[i].value = -1;
  free(ix.slots);
  ix.slots = slots;
  ix.mask = cap - 1;
  ix.used = 0;
  return 1;
}

// Store value under h (the caller checked it is absent); 0 when memory runs out.
int ppdIndexAdd(Index &ix, uint32_t h, int value)
{
  if (!ix.slots || (unsigned)(ix.used + 1) * 2 > ix.mask + 1) {
    unsigned cap = ix.slots ? (ix.mask + 1) * 2 : 64;
    if (cap == 0 || cap > (1u << 30))
      return 0;
    ppd_slot_t *slots = (ppd_slot_t *)malloc(cap * sizeof(ppd_slot_t));
    if (!slots)
      return 0;
    for (unsigned i = 0; i < cap; i++)
      slots[i].value = -1;
    for (unsigned i = 0; ix.slots && i <= ix.mask; i++) {
      if (ix.slots[i].value < 0)
        continue;
      unsigned j = ix.slots[i].hash & (cap - 1);
      while (slots[j].value >= 0)
        j = (j + 1) & (cap - 1);
      slots[j] = ix.slots[i];
    }
    free(ix.slots);
    ix.slots = slots;
    ix.mask = cap - 1;
  }
  unsigned i = h & ix.mask;
  while (ix.slots[i].value >= 0)
    i = (i + 1) & ix.mask;
  ix.slots[i].hash = h;
  ix.slots[i].value = value;
  ix.used++;
  return 1;
}
