/* The hosted client: runs the checks and says how they went. */
#include <stdio.h>

#include "sdk_client.h"

int main(void) {
    const int failed = sdk_client_checks();
    if (failed != 0) {
        printf("sdk client: check %d failed\n", failed);
        return 1;
    }
    printf("sdk client: ok\n");
    return 0;
}
