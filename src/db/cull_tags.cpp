/*
 * Seeds the built-in cull tag rows and keeps a process-wide map from tag key to row id.
 * seed_cull_tags inserts the rows and then loads the map. load_cull_tag_ids reads every row and
 * swaps in a fresh shared map. cull_tag_id answers from that map and reloads once from the
 * catalogue when the key is not found. The map is guarded by a poisonable mutex and is only ever
 * replaced, never modified.
 */
#include "db/cull_tags.h"

#include <memory>

#include "base/poison_lock.h"
#include "base/no_destructor.h"

namespace lumvane::db {

namespace {

struct CullTagSeed {
  const char* key;
  const char* kind;
  int sort_order;
};

// Order matters: a new catalogue numbers the tags 1 to 17 in this order.
constexpr CullTagSeed kCullTagSeeds[] = {
    {"selected", "outcome", 1},
    {"review", "outcome", 2},
    {"rejected", "outcome", 3},
    {"closed_eyes", "outcome", 4},
    {"low_exposure", "outcome", 5},
    {"high_exposure", "outcome", 6},
    {"corrupted", "reason", 10},
    {"closed_eyes_in_top_group", "reason", 11},
    {"blur_low_rank", "reason", 12},
    {"top_of_group", "reason", 13},
    {"best_available_or_borderline", "reason", 14},
    {"low_quality", "reason", 15},
    {"exposure_issue_in_top_group", "reason", 16},
    {"exposure_low_rank", "reason", 17},
    {"picked", "flag", 20},
    {"unflagged", "flag", 21},
    {"flag_rejected", "flag", 22},
};

struct TagCache {
  base::PoisonMutex mu;
  // Guarded by mu. Null until the first load; replaced whole, never edited,
  // so a reader keeps a consistent map after dropping the lock.
  std::shared_ptr<const CullTagIds> ids;
};

// A function-local static, so it is built on the first call and that construction is thread-safe.
TagCache& tag_cache() {
  static base::NoDestructor<TagCache> cache;
  return *cache;
}

}  // namespace

DbStatus seed_cull_tags(Connection& conn) {
  // OR IGNORE skips a row that would break a constraint, so seeding a catalogue that already has
  // its tags succeeds and leaves those rows as they are.
  auto insert = conn.prepare("INSERT OR IGNORE INTO cull_tags (key, kind, sort_order) VALUES (?1, ?2, ?3)");
  if (!insert) return insert.error();
  for (const CullTagSeed& seed : kCullTagSeeds) {
    if (auto r = insert->execute({seed.key, seed.kind, seed.sort_order}); !r) return r.error();
  }
  // Loading after seeding makes the cache hold this catalogue's ids, which differ between
  // catalogues.
  if (auto loaded = load_cull_tag_ids(conn); !loaded) return loaded.error();
  return DbStatus::ok();
}

DbResult<CullTagIds> load_cull_tag_ids(Connection& conn) {
  auto rows = conn.query_rows("SELECT key, id FROM cull_tags", {}, [](const Row& row) {
    return std::pair<std::string, std::int64_t>(row.text(0), row.int64(1));
  });
  if (!rows) return rows.error();
  CullTagIds ids(rows->begin(), rows->end());

  TagCache& cache = tag_cache();
  base::PoisonGuard guard(cache.mu);
  // With a poisoned lock the caller still gets the fresh map; only the cache keeps its previous
  // content.
  if (!guard.poisoned()) cache.ids = std::make_shared<const CullTagIds>(ids);
  return ids;
}

DbResult<std::int64_t> cull_tag_id(Connection& conn, std::string_view key) {
  std::shared_ptr<const CullTagIds> cached;
  {
    TagCache& cache = tag_cache();
    base::PoisonGuard guard(cache.mu);
    // Only the shared_ptr is copied under the lock and the search runs outside it; a concurrent
    // reload swaps in a new map without touching this copy.
    if (!guard.poisoned()) cached = cache.ids;
  }
  const std::string wanted(key);
  if (cached) {
    if (auto it = cached->find(wanted); it != cached->end()) return it->second;
  }
  // Reached when there is no usable cache or the key is absent from it, for example a tag inserted
  // after the cache was filled. A key that is still missing after this single reload becomes
  // no_rows.
  auto reloaded = load_cull_tag_ids(conn);
  if (!reloaded) return reloaded.error();
  if (auto it = reloaded->find(wanted); it != reloaded->end()) return it->second;
  return DbError::no_rows();
}

}  // namespace lumvane::db
