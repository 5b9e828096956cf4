/* The generated component API as the firmware's vendor-IDE project presents
 * it, for the compile check of ports/psoc-creator (CMakeLists.txt) only.
 *
 * Written for this repository from the component instance names of the
 * project's schematic and the calls the firmware makes: the SPI master SPIM,
 * the pins CS, D_C_Pin, RES and LED, and the platform's busy-wait. It is not
 * the vendor's header and does not stand in for it in a real project (there
 * the IDE generates project.h); it fixes only what the firmware relies on:
 * the integer type names, C linkage, and each function's parameter and
 * return types. The status mask values here are placeholders: the check
 * compiles, it never runs. */
#ifndef PORTS_PSOC_CREATOR_CHECK_PROJECT_H
#define PORTS_PSOC_CREATOR_CHECK_PROJECT_H

typedef unsigned char uint8;
typedef unsigned short uint16;
typedef unsigned long uint32;

#ifdef __cplusplus
extern "C" {
#endif

/* SPI master (programmable digital logic). */
void SPIM_Start(void);
void SPIM_WriteTxData(uint8 txData);
uint8 SPIM_ReadTxStatus(void);
#define SPIM_STS_TX_FIFO_EMPTY ((uint8)0x02u)
#define SPIM_STS_SPI_IDLE ((uint8)0x10u)

/* Firmware-driven pins. CS is routed from the SPI master's select output:
 * its CS_Write sets the pin's output register, which the routing does not
 * pass to the pin. */
void D_C_Pin_Write(uint8 value);
void CS_Write(uint8 value);
void RES_Write(uint8 value);
void LED_Write(uint8 value);

/* Busy-wait of the platform library. */
void CyDelay(uint32 milliseconds);

#ifdef __cplusplus
}
#endif

#endif /* PORTS_PSOC_CREATOR_CHECK_PROJECT_H */
