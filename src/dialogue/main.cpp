#include "dialogue/dialogue.h"

int main() {
    return dialogue::run();
}
