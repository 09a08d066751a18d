// The checks against a chip profile. A board's tables are judged where
// their own lines wrote them: a byte a table inherited has its finding in
// the base. An image's tables are judged where they differ from their base.
#include "oem_chip_check.h"

#include <stdio.h>
#include <string.h>

#include "oem_diag.h"
#include "oem_resource_map.h"

#define FREE 0xFF
#define PIN_SLOTS 62
#define SLOT_AT(s, field) (offsetof(iot_board_info_v1_t, pin) + 6 * (size_t)(s) + (field))
enum { SLOT_GPIO = 0, SLOT_CORE = 1, SLOT_INID = 3, SLOT_OUTID = 4 };

static const chip_profile_t *run_chip;

void chip_check_use(const chip_profile_t *profile)
{
    run_chip = profile;
}

/* ------------------------------------------------------ what the part has */

static bool core_beyond(const chip_profile_t *chip, uint8_t core)
{
    return core != FREE && core >= chip->cores;
}

static bool lacks_instance(const chip_profile_t *chip, uint8_t category, uint8_t number)
{
    return (chip->listed >> category & 1u) && !(chip->instances[category] >> number & 1u);
}

static uint8_t pin_flags(const chip_profile_t *chip, uint8_t gpio)
{
    // A GPIO above 127 is gpio-range's finding, not the profile's.
    return gpio < CHIP_GPIOS ? chip->pin[gpio] : (uint8_t)CHIP_PIN_PRESENT;
}

// An instance owned by an allotment has its finding there: a signal of it
// is reported only when nothing allots it.
static bool allotted(const iot_board_info_v1_t *rc, uint8_t category, uint8_t number)
{
    const iot_peripheral_cfg_v1_t *e = resource_instance_entry(rc, category, number);
    return e && e->core != FREE;
}

// What a slot or an entry breaks, found the same way for a board and an
// image; the caller places it.
typedef struct _chip_fault_t {
    uint8_t check;
    size_t at;        // the byte of the table it concerns
    uint8_t value[6]; // as check_finding_t.value
} chip_fault_t;

#define FAULTS_MAX 8 // the most one slot can have

static void add_fault(chip_fault_t *faults, int *n, uint8_t check, size_t at,
                      const uint8_t (&v)[5])
{
    if (!check_enabled(check))
        return;
    chip_fault_t *f = &faults[(*n)++];
    f->check = check;
    f->at = at;
    memcpy(f->value, v, sizeof v);
    f->value[5] = 0;
}

// A slot on a plain pin of the package, with a core of the part and
// signals of instances it has, has nothing to report: most slots.
static bool slot_plain(const chip_profile_t *chip, const iot_pin_cfg_v1_t *p)
{
    if (pin_flags(chip, p->gpio) != CHIP_PIN_PRESENT || core_beyond(chip, p->core))
        return false;
    if (!chip->listed)
        return true;
    uint8_t category, number;
    if (resource_instance_of_matrix(true, p->inid, &category, &number) &&
        lacks_instance(chip, category, number))
        return false;
    return !(resource_instance_of_matrix(false, p->outid, &category, &number) &&
             lacks_instance(chip, category, number));
}

static int slot_faults(const chip_profile_t *chip, const iot_board_info_v1_t *rc, int s,
                       chip_fault_t *faults)
{
    if (slot_plain(chip, &rc->pin[s]))
        return 0;
    const iot_pin_cfg_v1_t *p = &rc->pin[s];
    const uint8_t flags = pin_flags(chip, p->gpio), slot = (uint8_t)s;
    uint8_t category[2], number[2];
    const bool has[2] = {resource_instance_of_matrix(true, p->inid, &category[0], &number[0]),
                         resource_instance_of_matrix(false, p->outid, &category[1], &number[1])};
    int n = 0;
    // Only a gpio allotment gives a slot a core.
    if (core_beyond(chip, p->core))
        add_fault(faults, &n, CHECK_CORE_RANGE, SLOT_AT(s, SLOT_CORE),
                  {CATEGORY_GPIO, p->gpio, p->core, slot, 0});
    if (!(flags & CHIP_PIN_PRESENT))
        add_fault(faults, &n, CHECK_GPIO_ABSENT, SLOT_AT(s, SLOT_GPIO), {p->gpio, 0, 0, slot, 0});
    if ((flags & CHIP_PIN_INPUT_ONLY) && p->outid != FREE)
        add_fault(faults, &n, CHECK_INPUT_ONLY_OUTPUT, SLOT_AT(s, SLOT_OUTID),
                  {p->gpio, p->outid, 0, slot, 0});
    if (flags & CHIP_PIN_RESERVED)
        add_fault(faults, &n, CHECK_RESERVED_PIN, SLOT_AT(s, SLOT_GPIO),
                  {p->gpio, chip->reason[p->gpio], 0, slot, 0});
    for (int d = 0; d < 2; d++) {
        // A signal both ways (sda) is one signal of its instance.
        if (!has[d] || (d == 1 && has[0] && category[0] == category[1] && number[0] == number[1]))
            continue;
        if (lacks_instance(chip, category[d], number[d]) && !allotted(rc, category[d], number[d]))
            add_fault(faults, &n, CHECK_INSTANCE_ABSENT, SLOT_AT(s, d ? SLOT_OUTID : SLOT_INID),
                      {category[d], number[d], 1, slot, p->gpio});
    }
    return n;
}

// An entry no allotment names, or one of an instance the part has on one
// of its cores.
static bool entry_plain(const chip_profile_t *chip, const iot_peripheral_cfg_v1_t *e,
                        uint8_t category, uint8_t number)
{
    return e->core == FREE ||
           (!core_beyond(chip, e->core) && !lacks_instance(chip, category, number));
}

static int entry_faults(const chip_profile_t *chip, const iot_board_info_v1_t *rc,
                        uint8_t category, uint8_t number, chip_fault_t *faults)
{
    const iot_peripheral_cfg_v1_t *e = resource_entry(rc, category, number);
    size_t at = (size_t)((const uint8_t *)e - (const uint8_t *)rc);
    int n = 0;
    if (core_beyond(chip, e->core))
        add_fault(faults, &n, CHECK_CORE_RANGE, at, {category, number, e->core, 0, 0});
    if (lacks_instance(chip, category, number))
        add_fault(faults, &n, CHECK_INSTANCE_ABSENT, at, {category, number, 0, 0, 0});
    return n;
}

/* ----------------------------------------------------------------- board */

// The token of a line that a fault points at: the GPIO number or the core
// of an allotment, the signal word or the GPIO of a pin line.
static int fault_token(const chip_fault_t *f, uint8_t kind)
{
    bool allotment = kind == LINE_ALLOT;
    switch (f->check) {
    case CHECK_CORE_RANGE: return 1;
    case CHECK_GPIO_ABSENT:
    case CHECK_RESERVED_PIN: return allotment ? 0 : 1;
    default: return 0;
    }
}

static void place_board_faults(compile_trace_t *t, int table, const chip_fault_t *faults, int n,
                               check_findings_t *out)
{
    for (int i = 0; i < n; i++) {
        const chip_fault_t *f = &faults[i];
        uint32_t writer = t->tables[table]->writer[f->at];
        if (!own_writer(t, table, writer))
            continue;
        uint8_t kind = t->lines[writer - 1].kind;
        check_finding_t *found = finding_at(t, out, f->check, writer, fault_token(f, kind), 0);
        memcpy(found->value, f->value, sizeof f->value);
    }
}

void chip_check_board(compile_trace_t *t, iot_board_info_v1_t *const *tables, int count,
                      check_findings_t *out)
{
    const chip_profile_t *chip = run_chip;
    if (!chip)
        return;
    chip_fault_t faults[FAULTS_MAX];
    for (int table = 0; table < count; table++) {
        const iot_board_info_v1_t *rc = tables[table];
        // A compiled table uses slots 0 to k: the first free one ends them.
        for (int s = 0; s < PIN_SLOTS && rc->pin[s].gpio != FREE; s++)
            place_board_faults(t, table, faults, slot_faults(chip, rc, s, faults), out);
        for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++) {
            const iot_peripheral_cfg_v1_t *first = resource_entry(rc, c, 0);
            for (uint8_t e = 0; e < oem_category_map[c].entries; e++)
                if (!entry_plain(chip, &first[e], c, e))
                    place_board_faults(t, table, faults, entry_faults(chip, rc, c, e, faults),
                                       out);
        }
    }
}

/* ----------------------------------------------------------------- image */

// The bytes from `at` on differ from the base's: a table stored whole
// differs everywhere.
static bool differs(const iot_board_info_v1_t *rc, const iot_board_info_v1_t *base, size_t at,
                    size_t len)
{
    return !base || memcmp((const uint8_t *)rc + at, (const uint8_t *)base + at, len) != 0;
}

static void place_image_faults(const image_chain_t *chain, uint32_t table,
                               const chip_fault_t *faults, int n, check_findings_t *out)
{
    const image_table_t *it = &chain->table[table];
    for (int i = 0; i < n; i++) {
        check_finding_t *f = add_finding(out, faults[i].check);
        f->table = (int8_t)table;
        f->offset = it->offset;
        f->version = it->rc.hdr.hw_version;
        memcpy(f->value, faults[i].value, sizeof f->value);
    }
}

void chip_check_image(const image_chain_t *chain, check_findings_t *out)
{
    const chip_profile_t *chip = run_chip;
    if (!chip)
        return;
    chip_fault_t faults[FAULTS_MAX];
    for (uint32_t t = 0; t < chain->count; t++) {
        const iot_board_info_v1_t *rc = &chain->table[t].rc;
        const iot_board_info_v1_t *base =
            chain->table[t].base >= 0 ? &chain->table[chain->table[t].base].rc : NULL;
        // An image may use any slot: a free one is skipped, not an end.
        for (int s = 0; s < PIN_SLOTS; s++)
            if (rc->pin[s].gpio != FREE && differs(rc, base, SLOT_AT(s, 0), 6))
                place_image_faults(chain, t, faults, slot_faults(chip, rc, s, faults), out);
        for (uint8_t c = CATEGORY_FIRST_ENTRIES; c <= CATEGORY_LAST_ENTRIES; c++) {
            const iot_peripheral_cfg_v1_t *first = resource_entry(rc, c, 0);
            for (uint8_t e = 0; e < oem_category_map[c].entries; e++) {
                size_t at = (size_t)((const uint8_t *)&first[e] - (const uint8_t *)rc);
                if (!entry_plain(chip, &first[e], c, e) && differs(rc, base, at, 2))
                    place_image_faults(chain, t, faults, entry_faults(chip, rc, c, e, faults),
                                       out);
            }
        }
    }
}

/* -------------------------------------------------------------- messages */

static const char *keyword(uint8_t category)
{
    return oem_category_map[category].keyword;
}

// ", but the part's cores are 0 to 1".
static void cores_text(const chip_profile_t *chip, char *out, size_t size)
{
    if (chip->cores == 1)
        snprintf(out, size, ", but the part's only core is 0");
    else
        snprintf(out, size, ", but the part's cores are 0 to %u", chip->cores - 1u);
}

// "the part has uart 0-2", or "the part has no uart".
static void instances_text(const chip_profile_t *chip, uint8_t category, char *out, size_t size)
{
    bool in[32];
    for (unsigned n = 0; n < 32; n++)
        in[n] = chip->instances[category] >> n & 1u;
    char numbers[100];
    chip_numbers_text(in, 32, numbers, sizeof numbers);
    if (numbers[0])
        snprintf(out, size, "the part has %s %s", keyword(category), numbers);
    else
        snprintf(out, size, "the part has no %s", keyword(category));
}

static void core_range_message(const chip_profile_t *chip, const uint8_t *v, char *out,
                               size_t size)
{
    char cores[64];
    cores_text(chip, cores, sizeof cores);
    if (v[0] != CATEGORY_GPIO)
        snprintf(out, size, "%s %u is allotted to core %u%s", keyword(v[0]), v[1], v[2], cores);
    else
        snprintf(out, size, "GPIO %u is allotted to core %u%s", v[1], v[2], cores);
}

static void gpio_absent_message(const chip_profile_t *chip, const uint8_t *v, char *out,
                                size_t size)
{
    bool in[CHIP_GPIOS];
    for (unsigned g = 0; g < CHIP_GPIOS; g++)
        in[g] = chip->pin[g] & CHIP_PIN_PRESENT;
    char pins[400];
    chip_numbers_text(in, CHIP_GPIOS, pins, sizeof pins);
    snprintf(out, size, "GPIO %u is not a pin of the part, which has GPIO %s", v[0], pins);
}

static void finding_text(const chip_profile_t *chip, const check_finding_t *f, char *out,
                         size_t size)
{
    const uint8_t *v = f->value;
    char name[48], has[160];
    switch (f->check) {
    case CHECK_CORE_RANGE: core_range_message(chip, v, out, size); break;
    case CHECK_GPIO_ABSENT: gpio_absent_message(chip, v, out, size); break;
    case CHECK_INPUT_ONLY_OUTPUT:
        signal_name(name, sizeof name, false, v[1]);
        snprintf(out, size, "GPIO %u is input-only on the part, but carries the output %s", v[0],
                 name);
        break;
    case CHECK_RESERVED_PIN:
        snprintf(out, size, "GPIO %u is reserved on the part: %s", v[0], chip->reasons[v[1]]);
        break;
    default:
        instances_text(chip, v[0], has, sizeof has);
        if (v[2])
            snprintf(out, size, "GPIO %u carries a signal of %s %u, but %s", v[4], keyword(v[0]),
                     v[1], has);
        else
            snprintf(out, size, "%s %u is allotted, but %s", keyword(v[0]), v[1], has);
        break;
    }
}

// An image's finding of a pin slot names the slot first.
static bool about_slot(const check_finding_t *f)
{
    return f->check == CHECK_CORE_RANGE ? f->value[0] == CATEGORY_GPIO
                                        : f->check != CHECK_INSTANCE_ABSENT || f->value[2];
}

void chip_finding_message(const check_finding_t *f, char *out, size_t size)
{
    out[0] = '\0';
    if (!run_chip)
        return;
    if (f->line || !about_slot(f)) {
        finding_text(run_chip, f, out, size);
        return;
    }
    int n = snprintf(out, size, "pin slot %u: ", f->value[3]);
    finding_text(run_chip, f, out + n, size - (size_t)n);
}
