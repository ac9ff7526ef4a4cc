/* A test source for hosts: one click on one channel a fixed time after the host starts to
   free-wheel (as for an export), silence otherwise. */
#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define CLICK_URI "https://orlavine.example/test/click"

enum
{
    IN_L,
    IN_R,
    OUT_L,
    OUT_R,
    CHANNEL,
    FREEWHEEL
};

typedef struct
{
    float* ports[FREEWHEEL + 1];
    uint64_t clickAt;
    uint64_t freeWheeled;
} Click;

static LV2_Handle instantiate (const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* f)
{
    (void) d, (void) path, (void) f;
    Click* click = calloc (1, sizeof (Click));
    if (click != NULL)
        click->clickAt = (uint64_t) (3.0 * rate); /* past the two seconds Ardour pre-rolls an export */
    return click;
}

static void connect (LV2_Handle h, uint32_t port, void* data)
{
    if (port <= FREEWHEEL)
        ((Click*) h)->ports[port] = data;
}

static void run (LV2_Handle h, uint32_t n)
{
    Click* click = h;
    memset (click->ports[OUT_L], 0, n * sizeof (float));
    memset (click->ports[OUT_R], 0, n * sizeof (float));
    if (click->ports[FREEWHEEL] == NULL || *click->ports[FREEWHEEL] < 0.5f)
    {
        click->freeWheeled = 0;
        return;
    }
    if (click->freeWheeled <= click->clickAt && click->clickAt < click->freeWheeled + n)
        click->ports[*click->ports[CHANNEL] > 0.5f ? OUT_R : OUT_L][click->clickAt - click->freeWheeled] = 0.5f;
    click->freeWheeled += n;
}

static void cleanup (LV2_Handle h) { free (h); }

static const LV2_Descriptor descriptor = { CLICK_URI, instantiate, connect, NULL, run, NULL, cleanup, NULL };

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index) { return index == 0 ? &descriptor : NULL; }
