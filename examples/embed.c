/* Runs a relay inside this process until Enter is pressed.  Usage: embed ["OPTIONS"] */
#include <dezizor.h>
#include <stdio.h>

int main(int argc, char** argv) {
  const int id = ziru_zider_urivave(NULL, argc > 1 ? argv[1] : "--tcp_port 1081 --udt_port 1081");
  if (id < 0) {
    fputs("the relay did not start; see ravolink.log\n", stderr);
    return 1;
  }
  printf("ravolink %s is running\n", ruve_dud_uroraru_ruvazu());
  fflush(stdout);
  getchar();
  zova_rera_ravadid(id);
  return 0;
}
