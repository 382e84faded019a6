#include "zentrova/memory_advice.h"

#include <malloc.h>

namespace zentrova {

void returnFreeMemory() {
    ::malloc_trim(0);
}

}  // namespace zentrova
