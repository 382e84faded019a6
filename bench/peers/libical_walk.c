/* Peer for the comparison: parse an .ics file with libical and walk every event's properties, reading each
 * value as text and each start as a time, the work an importer would do at the least. Prints the counts so
 * that the walk cannot be optimised away. */
#include <libical/ical.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return NULL;
    }
    long length = ftell(f);
    rewind(f);
    char* text = length >= 0 ? malloc((size_t)length + 1) : NULL;
    if (text && fread(text, 1, (size_t)length, f) != (size_t)length) {
        free(text);
        text = NULL;
    }
    fclose(f);
    if (text) {
        text[length] = '\0';
        *size = (size_t)length;
    }
    return text;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: libical_walk FILE.ics\n");
        return 2;
    }
    size_t size = 0;
    char* text = read_file(argv[1], &size);
    if (!text) {
        perror(argv[1]);
        return 1;
    }
    icalcomponent* root = icalparser_parse_string(text);
    free(text);
    if (!root) {
        fprintf(stderr, "libical_walk: %s: not a calendar\n", argv[1]);
        return 1;
    }
    size_t events = 0, properties = 0, valueBytes = 0;
    long long startSum = 0;
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        ++events;
        for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(ev, ICAL_ANY_PROPERTY)) {
            ++properties;
            const char* value = icalproperty_get_value_as_string(p);
            if (value) valueBytes += strlen(value);
        }
        struct icaltimetype start = icalcomponent_get_dtstart(ev);
        startSum += start.year;
    }
    icalcomponent_free(root);
    printf("events=%zu properties=%zu value_bytes=%zu year_sum=%lld\n", events, properties, valueBytes,
           startSum);
    return 0;
}
