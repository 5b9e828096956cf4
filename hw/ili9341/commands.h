// The ILI9341's command set as the data sheet names it, and the number of
// parameter bytes each write command takes. Firmware drivers and the panel
// model both use these names; a new command is added here once.
#ifndef HW_ILI9341_COMMANDS_H
#define HW_ILI9341_COMMANDS_H

#include <stdint.h>

namespace ili9341 {

// ---- Level 1 commands --------------------------------------------------------
inline constexpr uint8_t kNop = 0x00;
inline constexpr uint8_t kSoftwareReset = 0x01;
inline constexpr uint8_t kSleepIn = 0x10;
inline constexpr uint8_t kSleepOut = 0x11;
inline constexpr uint8_t kPartialModeOn = 0x12;
inline constexpr uint8_t kNormalDisplayModeOn = 0x13;
inline constexpr uint8_t kDisplayInversionOff = 0x20;
inline constexpr uint8_t kDisplayInversionOn = 0x21;
inline constexpr uint8_t kGammaSet = 0x26;
inline constexpr uint8_t kDisplayOff = 0x28;
inline constexpr uint8_t kDisplayOn = 0x29;
inline constexpr uint8_t kColumnAddressSet = 0x2A;
inline constexpr uint8_t kPageAddressSet = 0x2B;
inline constexpr uint8_t kMemoryWrite = 0x2C;
inline constexpr uint8_t kColorSet = 0x2D;
inline constexpr uint8_t kPartialArea = 0x30;
inline constexpr uint8_t kVerticalScrollingDefinition = 0x33;
inline constexpr uint8_t kTearingEffectLineOff = 0x34;
inline constexpr uint8_t kTearingEffectLineOn = 0x35;
inline constexpr uint8_t kMemoryAccessControl = 0x36;
inline constexpr uint8_t kVerticalScrollingStartAddress = 0x37;
inline constexpr uint8_t kIdleModeOff = 0x38;
inline constexpr uint8_t kIdleModeOn = 0x39;
inline constexpr uint8_t kPixelFormatSet = 0x3A;
inline constexpr uint8_t kMemoryWriteContinue = 0x3C;
inline constexpr uint8_t kSetTearScanline = 0x44;
inline constexpr uint8_t kWriteDisplayBrightness = 0x51;
inline constexpr uint8_t kWriteCtrlDisplay = 0x53;
inline constexpr uint8_t kWriteContentAdaptiveBrightness = 0x55;
inline constexpr uint8_t kWriteCabcMinimumBrightness = 0x5E;

// ---- Level 2 commands --------------------------------------------------------
inline constexpr uint8_t kRgbInterfaceSignalControl = 0xB0;
inline constexpr uint8_t kFrameRateControl = 0xB1;
inline constexpr uint8_t kFrameRateControlIdle = 0xB2;
inline constexpr uint8_t kFrameRateControlPartial = 0xB3;
inline constexpr uint8_t kDisplayInversionControl = 0xB4;
inline constexpr uint8_t kBlankingPorchControl = 0xB5;
inline constexpr uint8_t kDisplayFunctionControl = 0xB6;
inline constexpr uint8_t kEntryModeSet = 0xB7;
inline constexpr uint8_t kPowerControl1 = 0xC0;
inline constexpr uint8_t kPowerControl2 = 0xC1;
inline constexpr uint8_t kVcomControl1 = 0xC5;
inline constexpr uint8_t kVcomControl2 = 0xC7;
inline constexpr uint8_t kPositiveGamma = 0xE0;
inline constexpr uint8_t kNegativeGamma = 0xE1;
inline constexpr uint8_t kDigitalGamma1 = 0xE2;
inline constexpr uint8_t kDigitalGamma2 = 0xE3;
inline constexpr uint8_t kInterfaceControl = 0xF6;

// ---- Extended commands -------------------------------------------------------
inline constexpr uint8_t kPowerControlA = 0xCB;
inline constexpr uint8_t kPowerControlB = 0xCF;
inline constexpr uint8_t kDriverTimingA = 0xE8;
inline constexpr uint8_t kDriverTimingB = 0xEA;
inline constexpr uint8_t kPowerOnSequence = 0xED;
inline constexpr uint8_t kEnable3Gamma = 0xF2;
inline constexpr uint8_t kPumpRatio = 0xF7;

// ---- Parameter counts ----------------------------------------------------------
struct ParameterCount {
  uint8_t command;
  uint8_t count;
};

// Parameter bytes of the write commands, from the data sheet's command
// descriptions. Commands not listed take any number of parameters (the
// memory writes take pixel data instead).
inline constexpr ParameterCount kParameterCounts[] = {
    {kNop, 0},
    {kSoftwareReset, 0},
    {kSleepIn, 0},
    {kSleepOut, 0},
    {kPartialModeOn, 0},
    {kNormalDisplayModeOn, 0},
    {kDisplayInversionOff, 0},
    {kDisplayInversionOn, 0},
    {kGammaSet, 1},
    {kDisplayOff, 0},
    {kDisplayOn, 0},
    {kColumnAddressSet, 4},  // start high, start low, end high, end low
    {kPageAddressSet, 4},
    {kColorSet, 128},
    {kPartialArea, 4},
    {kVerticalScrollingDefinition, 6},
    {kTearingEffectLineOff, 0},
    {kTearingEffectLineOn, 1},
    {kMemoryAccessControl, 1},
    {kVerticalScrollingStartAddress, 2},
    {kIdleModeOff, 0},
    {kIdleModeOn, 0},
    {kPixelFormatSet, 1},
    {kSetTearScanline, 2},
    {kWriteDisplayBrightness, 1},
    {kWriteCtrlDisplay, 1},
    {kWriteContentAdaptiveBrightness, 1},
    {kWriteCabcMinimumBrightness, 1},
    {kRgbInterfaceSignalControl, 1},
    {kFrameRateControl, 2},
    {kFrameRateControlIdle, 2},
    {kFrameRateControlPartial, 2},
    {kDisplayInversionControl, 1},
    {kBlankingPorchControl, 4},
    {kDisplayFunctionControl, 4},
    {kEntryModeSet, 1},
    {kPowerControl1, 1},
    {kPowerControl2, 1},
    {kVcomControl1, 2},
    {kVcomControl2, 1},
    {kPowerControlA, 5},
    {kPowerControlB, 3},
    {kPositiveGamma, 15},
    {kNegativeGamma, 15},
    {kDigitalGamma1, 16},
    {kDigitalGamma2, 64},
    {kDriverTimingA, 3},
    {kDriverTimingB, 2},
    {kPowerOnSequence, 4},
    {kEnable3Gamma, 1},
    {kInterfaceControl, 3},
    {kPumpRatio, 1},
};

// The parameter count of a write command, or -1 when it has none fixed.
constexpr int parameterCount(uint8_t command) {
  for (const ParameterCount& pc : kParameterCounts)
    if (pc.command == command) return pc.count;
  return -1;
}

constexpr bool parameterCountsUnique() {
  constexpr unsigned n = sizeof kParameterCounts / sizeof kParameterCounts[0];
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j)
      if (kParameterCounts[i].command == kParameterCounts[j].command) return false;
  return true;
}
static_assert(parameterCountsUnique(), "a command appears twice in the parameter-count table");
static_assert(parameterCount(kPositiveGamma) == 15 && parameterCount(kNegativeGamma) == 15,
              "gamma curves have 15 points");
static_assert(parameterCount(kMemoryWrite) < 0 && parameterCount(kMemoryWriteContinue) < 0,
              "memory writes take pixel data, not parameters");

}  // namespace ili9341

#endif  // HW_ILI9341_COMMANDS_H
