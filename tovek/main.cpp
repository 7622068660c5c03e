#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::fputs("tovek 0.2.4-rc.2\n", stdout);
    return 0;
  }
  std::fputs("tovek: no command given\n", stderr);
  return 2;
}
