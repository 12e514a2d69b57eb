// The program: the main window's program block, then the engine's end.
#include "dbengine/components/components_unit.h"
#include "ui/main/program.h"

int main() {
    const int result = RunZidProgram();
    DatabaseComponentsEnd();
    return result;
}
