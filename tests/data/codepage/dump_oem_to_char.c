/* Prints what Windows' OemToCharA makes of each byte 0x80 to 0xFF, one line a byte:
   "OEM<TAB>ANSI" in two-digit hex, after a line with the OEM and ANSI code pages in use. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  printf("# OEM code page %u, ANSI code page %u\n", GetOEMCP(), GetACP());
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[2] = {(char)b, 0};
    char out[2] = {0, 0};
    OemToCharA(in, out);
    printf("%02x\t%02x\n", b, (unsigned char)out[0]);
  }
  return 0;
}
