// The executable's entry: the whole program is the start-up sequence, which never returns.
#include "host/gtk/application.h"

int main(int argc, char** argv) {
  tovra::host::gtk::run(argc, argv);
}
