// A small printf for the firmware: no C library, no heap, no floating point.
//
// Shared by every text output of the board (board_log's semihosting
// console, a serial port's print): each hands in where a character goes.
//
// Conversions: %d %i (signed), %u, %x %X (hexadecimal), %o (octal), %c,
// %s (NULL prints "(null)"), %p (0x and the pointer's hex digits, as many
// as a pointer has: eight on the board), %%.
// Flags '-' (left-justify), '0' (zero padding, numbers only), '+' and ' '
// (sign of a non-negative signed number); a field width as digits or '*';
// a precision '.N' or '.*' (minimum digits of a number, maximum characters
// of a string); length modifiers 'h', 'hh', 'l' (the argument's type; every
// value is printed in 32 bits, so a 'long' wider than that is cut to its
// low 32 bits). 'll' and any other conversion are printed as they stand, so
// a mistyped format shows in the output instead of reading a wrong argument.
#ifndef BOARD_FORMAT_H
#define BOARD_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Where each character of the output goes.
typedef void (*board_put_fn)(char c, void* context);

// Formats into put; returns the number of characters put.
size_t board_vformat(board_put_fn put, void* context, const char* format, va_list args);
size_t board_format_to(board_put_fn put, void* context, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into buffer like snprintf: at most size - 1 characters and a NUL
// (nothing when size is 0); returns the length the whole text has, so a
// result of size or more means it was cut.
size_t board_vsformat(char* buffer, size_t size, const char* format, va_list args);
size_t board_sformat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif  // BOARD_FORMAT_H
