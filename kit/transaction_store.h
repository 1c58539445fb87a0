#ifndef KIT_TRANSACTION_STORE_H_
#define KIT_TRANSACTION_STORE_H_

#include <functional>
#include <string_view>

namespace kit {

class Door;

// What the caller sees when his transaction could not be put on disk.
constexpr std::string_view kNotStoredLine = "@0C@*** Your transaction could NOT be stored! ***";

// Runs store, the step that puts the caller's transaction on disk, before he is told it is
// complete. A run-time error of store before the transaction was stored (the session exit code
// still 0) tells the caller so; the error goes on to the error exit, which reports its code.
void StoreTransaction(Door& door, const std::function<void()>& store);

}  // namespace kit

#endif  // KIT_TRANSACTION_STORE_H_
