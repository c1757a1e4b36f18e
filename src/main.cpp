// The executable's entry: the whole program is the start-up sequence, which never returns.
#include "app/run.h"

int main(int argc, char** argv) {
  tovra::app::run(argc, argv);
}
