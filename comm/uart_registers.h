#ifndef COMM_UART_REGISTERS_H_
#define COMM_UART_REGISTERS_H_

#include <cstdint>

namespace comm::uart {

// Register offsets from the base address of an 8250-family UART.
constexpr uint16_t kData = 0;             // RBR read, THR write; divisor low with DLAB
constexpr uint16_t kInterruptEnable = 1;  // IER; divisor high with DLAB
constexpr uint16_t kInterruptId = 2;      // IIR read
constexpr uint16_t kFifoControl = 2;      // FCR write
constexpr uint16_t kLineControl = 3;      // LCR
constexpr uint16_t kModemControl = 4;     // MCR
constexpr uint16_t kLineStatus = 5;       // LSR
constexpr uint16_t kModemStatus = 6;      // MSR
constexpr uint16_t kScratch = 7;

// Interrupt enable bits.
constexpr uint8_t kIerReceivedData = 0x01;
constexpr uint8_t kIerTransmitEmpty = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;
constexpr uint8_t kIerArmed = kIerReceivedData | kIerLineStatus | kIerModemStatus;  // 0Dh
constexpr uint8_t kIerSending = kIerArmed | kIerTransmitEmpty;                      // 0Fh

// Interrupt identification: bit 0 set means nothing pending; bits 2..1 the cause; bits 7..6
// the FIFO state.
constexpr uint8_t kIirNonePending = 0x01;
constexpr uint8_t kIirCauseMask = 0x06;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirTransmitEmpty = 0x02;
constexpr uint8_t kIirReceivedData = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirFifoMask = 0xC0;

// FIFO control values.
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrProbe = 0xC1;  // enable with the highest trigger, to see what reads back
constexpr uint8_t kFcrOff = 0x00;

// Line control bits.
constexpr uint8_t kLcrDivisorLatch = 0x80;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrTwoStopBits = 0x04;

// Line status bits.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming;
constexpr uint8_t kLsrHoldingEmpty = 0x20;
constexpr uint8_t kLsrTransmitterEmpty = 0x40;

// The divisor latch counts from this clock rate.
constexpr int32_t kDivisorClock = 115200;

// 8259 interrupt controllers.
constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint16_t kSlaveMask = 0xA1;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kCascadeMaskBit = 0x04;  // IRQ 2 on the master carries the slave

}  // namespace comm::uart

#endif  // COMM_UART_REGISTERS_H_
