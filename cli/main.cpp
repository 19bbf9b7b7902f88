// zanq: the operator's tool.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "usage: zanq <command> [options]\n");
  return argc > 1 ? 0 : 2;
}
