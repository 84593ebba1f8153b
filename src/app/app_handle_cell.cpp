/*
 * Keeps a single heap copy of the handle in an atomic pointer: the first successful
 * compare-exchange publishes it, and a losing call frees its unused copy.
 */
#include "app/app_handle_cell.h"

#include <atomic>
#include <memory>

namespace lumvane::app {

namespace {
std::atomic<const shell::AppHandle*> g_cell{nullptr};
}

bool fill_app_handle_cell(const shell::AppHandle& app) {
  auto copy = std::make_unique<shell::AppHandle>(app);
  const shell::AppHandle* expected = nullptr;
  if (!g_cell.compare_exchange_strong(expected, copy.get())) return false;
  copy.release();  // lives for the process, as the cell does
  return true;
}

const shell::AppHandle* app_handle_cell() { return g_cell.load(std::memory_order_acquire); }

}  // namespace lumvane::app
