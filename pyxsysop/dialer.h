#ifndef PYXSYSOP_DIALER_H_
#define PYXSYSOP_DIALER_H_

namespace pyxsysop {

class ControlCenter;

// After the packing: port selection, dialing, the board dialogue and the upload, then the port
// is closed. Ends the program for the failures that end it (no archive in automatic mode, no
// modem chosen, port not opened, carrier before dialing, protocol set-up).
void DialAndUpload(ControlCenter& center);

}  // namespace pyxsysop

#endif  // PYXSYSOP_DIALER_H_
