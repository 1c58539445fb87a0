#ifndef MRK_PAYMENT_DOOR_H_
#define MRK_PAYMENT_DOOR_H_

#include <memory>
#include <string_view>

#include "mrk/cart.h"
#include "mrk/catalog.h"
#include "mrk/customer_account.h"
#include "mrk/order_config.h"

namespace kit {
class Door;
}

namespace mrk {

// The name the log gives the built-in batch interpreter when COMSPEC is unset.
constexpr std::string_view kBuiltInInterpreter = "(built-in batch interpreter)";
// Free memory a child needs to be started.
constexpr uint64_t kChildMemoryMin = 4096;

std::string SalesLogName(uint8_t node);  // SALESLOG.<node>
std::string ReceiptName(uint8_t node);   // RECEIPT.<node>

// Removes a file holding the customer's details when it is there. One that cannot be removed
// is said on the console and standard error (never thrown: this also runs while unwinding).
void RemoveCustomerFile(kit::Door& door, std::string_view name);

// Removes the hand-off files (the customer's details) that a run of this node left behind when
// it was killed while its payment door ran, and logs each one.
void RemoveLeftHandOff(kit::Door& door);

// What a checkout works on; the catalog is disposed while the payment door runs and loaded
// again afterwards.
struct Checkout {
  kit::Door& door;
  const OrderConfig& config;
  Cart& cart;
  const CustomerAccount& account;
  std::unique_ptr<Catalog>& catalog;
};

// Hands the cart total and the customer to the payment door, runs it on the caller's line
// through the command interpreter and, when it took the money, writes the receipt and the sales
// log and empties the cart. Shows the outcome to the caller; true on success.
bool RunPaymentDoor(Checkout& checkout);

// At start-up, before the caller shops: the payment door of MRKPROGRAM (or the interpreter
// COMSPEC names) must be there to run. Otherwise the door ends with the reason, as any
// start-up failure does.
void RequirePaymentDoor(kit::Door& door, const OrderConfig& config);

}  // namespace mrk

#endif  // MRK_PAYMENT_DOOR_H_
