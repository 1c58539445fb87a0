/*
 * Finds the text for a failed open by a linear search of a constant table; a code without an entry
 * gives nullptr, which the caller has to test before using it as a string.
 */
#include "comm/status.h"

namespace comm {
namespace {

struct CodeMessage {
  CommStatus code;
  const char* message;
};

// Codes such as kNoMemory and kNoFreeSlot have no entry here.
constexpr CodeMessage kOpenFailureMessages[] = {
    {status::kNoFossil, "No FOSSIL driver found."},
    {status::kBadPortNumber, "Out-of-range port number"},
    {status::kOutOfRange, "General out-of-range error"},
    {status::kPortNotOpen, "Port not open"},
    {status::kBadBaud, "Bad baud rate for this device"},
    {status::kProgrammingError, "General programming error"},
    {status::kNoDeviceLayer, "No device layer installed"},
    {status::kNoUart, "Couldn't find a uart at this address"},
    {status::kBadParity, "Bad parity option for this device"},
    {status::kNoEndOfList, "No end of list marker found in file list"},
    {status::kBufferedOnly, "Operation only allowed on buffered ports"},
    {status::kNotSupported, "Function not supported by device-layer"},
};

}  // namespace

const char* OpenFailureMessage(CommStatus code) {
  for (const CodeMessage& entry : kOpenFailureMessages) {
    // The whole code is compared, so 8903 matches but its form raised through a port, 18903, does
    // not.
    if (entry.code == code) return entry.message;
  }
  return nullptr;
}

}  // namespace comm
