// The TCPWM block (PSoC 4100/4200): four 16-bit timer/counter/PWM counters.
//
// Sources: the part's register map for every offset and field, with an
// embedded OS's counter header and an open-source register library
// agreeing unless noted.
#ifndef HW_PSOC4_TCPWM_H
#define HW_PSOC4_TCPWM_H

#include <stdint.h>

namespace psoc4 {

inline constexpr uint32_t kTcpwmBase = 0x4005'0000;
inline constexpr uint32_t kTcpwmCounterCount = 4;  // another family has 8
inline constexpr uint32_t kTcpwmCounterMask = 0xFFFF;  // 16-bit COUNTER, CC, PERIOD

// Block registers. TCPWM_CTRL: COUNTER_ENABLED, bit n for counter n.
// TCPWM_CMD: CAPTURE [n], RELOAD [8+n], STOP [16+n], START [24+n] (byte
// lanes of 8, 4 used); a command bit reads 1 until the counter has taken it.
// TCPWM_INTR_CAUSE: COUNTER_INT [n], read-only (INTR_MASKED of counter n).
inline constexpr uint32_t kTcpwmCtrl = 0x000;
inline constexpr uint32_t kTcpwmCmd = 0x008;
inline constexpr uint32_t kTcpwmIntrCause = 0x00C;
inline constexpr uint32_t kTcpwmCmdCaptureShift = 0;
inline constexpr uint32_t kTcpwmCmdReloadShift = 8;
inline constexpr uint32_t kTcpwmCmdStopShift = 16;
inline constexpr uint32_t kTcpwmCmdStartShift = 24;
constexpr uint32_t tcpwmCmdStart(uint32_t n) { return 1u << (kTcpwmCmdStartShift + n); }
constexpr uint32_t tcpwmCmdStop(uint32_t n) { return 1u << (kTcpwmCmdStopShift + n); }
constexpr uint32_t tcpwmCmdReload(uint32_t n) { return 1u << (kTcpwmCmdReloadShift + n); }
constexpr uint32_t tcpwmCmdCapture(uint32_t n) { return 1u << (kTcpwmCmdCaptureShift + n); }

// Counter n's registers at 0x100 + 0x40 n (register map; the SVD's CNT0 and
// CNT1 COUNTER addresses agree).
inline constexpr uint32_t kTcpwmCntBase = 0x100;
inline constexpr uint32_t kTcpwmCntStride = 0x40;
constexpr uint32_t tcpwmCounter(uint32_t n) { return kTcpwmBase + kTcpwmCntBase + kTcpwmCntStride * n; }
inline constexpr uint32_t kCntCtrl = 0x00;
inline constexpr uint32_t kCntStatus = 0x04;
inline constexpr uint32_t kCntCounter = 0x08;
inline constexpr uint32_t kCntCc = 0x0C;
inline constexpr uint32_t kCntCcBuff = 0x10;
inline constexpr uint32_t kCntPeriod = 0x14;
inline constexpr uint32_t kCntPeriodBuff = 0x18;
inline constexpr uint32_t kCntTrCtrl0 = 0x20;
inline constexpr uint32_t kCntTrCtrl1 = 0x24;
inline constexpr uint32_t kCntTrCtrl2 = 0x28;
inline constexpr uint32_t kCntIntr = 0x30;        // write 1 to clear
inline constexpr uint32_t kCntIntrSet = 0x34;     // write 1 to set
inline constexpr uint32_t kCntIntrMask = 0x38;
inline constexpr uint32_t kCntIntrMasked = 0x3C;  // INTR AND MASK, read-only

// CNT_CTRL fields.
inline constexpr uint32_t kCntCtrlAutoReloadCc = 1u << 0;
inline constexpr uint32_t kCntCtrlAutoReloadPeriod = 1u << 1;
inline constexpr uint32_t kCntCtrlPwmSyncKill = 1u << 2;
inline constexpr uint32_t kCntCtrlPwmStopOnKill = 1u << 3;
// GENERIC [15:8]: in timer mode the prescaler, 0..7 = /1../128.
inline constexpr uint32_t kCntCtrlGenericShift = 8;
inline constexpr uint32_t kCntCtrlGenericMask = 0xFFu << kCntCtrlGenericShift;
inline constexpr uint32_t kCntCtrlPrescalerMask = 0x7u << kCntCtrlGenericShift;
// UP_DOWN_MODE [17:16]: 0 up, 1 down, 2 up/down (terminal count at 0), 3
// up/down (terminal count at 0 and at PERIOD).
inline constexpr uint32_t kCntCtrlUpDownShift = 16;
inline constexpr uint32_t kCntCtrlUpDownMask = 0x3u << kCntCtrlUpDownShift;
inline constexpr uint32_t kCntUpDownUp = 0, kCntUpDownDown = 1, kCntUpDownUpDown1 = 2, kCntUpDownUpDown2 = 3;
inline constexpr uint32_t kCntCtrlOneShot = 1u << 18;
inline constexpr uint32_t kCntCtrlQuadratureShift = 20;  // QUADRATURE_MODE [21:20]
// MODE [26:24]: 0 TIMER, 2 CAPTURE, 3 QUAD, 4 PWM, 5 PWM_DT, 6 PWM_PR.
inline constexpr uint32_t kCntCtrlModeShift = 24;
inline constexpr uint32_t kCntCtrlModeMask = 0x7u << kCntCtrlModeShift;
inline constexpr uint32_t kCntModeTimer = 0, kCntModeCapture = 2, kCntModeQuad = 3, kCntModePwm = 4,
                          kCntModePwmDt = 5, kCntModePwmPr = 6;
inline constexpr uint32_t kCntCtrlWritable = 0x0737'FF0F;  // the fields above

// CNT_STATUS: DOWN 0, GENERIC [15:8], RUNNING 31 (read-only).
inline constexpr uint32_t kCntStatusDown = 1u << 0;
inline constexpr uint32_t kCntStatusRunning = 1u << 31;

// TR_CTRL0: CAPTURE_SEL [3:0], COUNT_SEL [7:4], RELOAD_SEL [11:8],
// STOP_SEL [15:12], START_SEL [19:16], each an input trigger: 0 is a
// constant '0', 1 a constant '1' (one source). COUNT_SEL resets to 1, so a
// timer counts every prescaled clock.
inline constexpr uint32_t kTrCtrl0CountSelShift = 4;
inline constexpr uint32_t kTrCtrl0Writable = 0x000F'FFFF;
inline constexpr uint32_t kTrCtrl0Reset = 1u << kTrCtrl0CountSelShift;
inline constexpr uint32_t kTriggerConstant0 = 0, kTriggerConstant1 = 1;
// TR_CTRL1: CAPTURE_EDGE [1:0], COUNT_EDGE [3:2], RELOAD_EDGE [5:4],
// STOP_EDGE [7:6], START_EDGE [9:8]: 0 rising, 1 falling, 2 both, 3 no edge
// detection (the level passes). Reset: all 3 (0x3FF, unverified: the
// register map's reset values were not copied into the facts).
inline constexpr uint32_t kTrCtrl1Writable = 0x3FF;
inline constexpr uint32_t kTrCtrl1Reset = 0x3FF;
inline constexpr uint32_t kTrCtrl1CountEdgeShift = 2;
inline constexpr uint32_t kTrEdgeRising = 0, kTrEdgeFalling = 1, kTrEdgeBoth = 2, kTrEdgeNone = 3;
// TR_CTRL2: CC_MATCH_MODE [1:0], OVERFLOW_MODE [3:2], UNDERFLOW_MODE [5:4]
// on line_out: 0 set, 1 clear, 2 invert, 3 no change. Reset 0x3F
// (unverified, as TR_CTRL1).
inline constexpr uint32_t kTrCtrl2Writable = 0x3F;
inline constexpr uint32_t kTrCtrl2Reset = 0x3F;

// CNT_INTR: TC 0 (terminal count), CC_MATCH 1.
inline constexpr uint32_t kCntIntrTc = 1u << 0;
inline constexpr uint32_t kCntIntrCcMatch = 1u << 1;
inline constexpr uint32_t kCntIntrMaskAll = kCntIntrTc | kCntIntrCcMatch;

// A counter's PERIOD resets to 0xFFFF, its COUNTER and CC to 0
// (unverified, as above: the usual reset state of a free-running counter).
inline constexpr uint32_t kCntPeriodReset = 0xFFFF;

}  // namespace psoc4

#endif  // HW_PSOC4_TCPWM_H
