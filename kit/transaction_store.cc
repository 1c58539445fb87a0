#include "kit/transaction_store.h"

#include "kit/door.h"
#include "kit/output.h"
#include "platform/run_time_error.h"

namespace kit {

void StoreTransaction(Door& door, const std::function<void()>& store) {
  try {
    store();
  } catch (const platform::RunTimeError&) {
    // A failure after the transaction was stored (a log line) leaves the exit code at 1.
    if (door.session_exit_code() != 0) throw;
    SendLine(door);
    SendLine(door, kNotStoredLine);
    throw;
  }
}

}  // namespace kit
