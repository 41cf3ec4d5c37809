/* lv2memory: what one instance of an LV2 plug-in costs in resident memory,
 * measured as kvxmemory measures ours: one instance made first and kept, then
 * N more instantiated, connected, activated and run for some blocks of noise
 * bursts at the rate and block size given; the growth of the resident set over
 * N is printed after activation and after the blocks. Built by
 * scripts/peer-memory against lilv (not a dependency of the plug-in).
 *   lv2memory [-n N] [-r RATE] [-b BLOCK] [-p BLOCKS] PLUGIN_URI
 */
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_URIDS 4096
#define ATOM_CAP 65536
/* Position in this table defines the URID: the string at index i has URID i + 1. Entries are not
   moved or removed, so a URID given out stays valid for the whole run. */
static char* uris[MAX_URIDS];
static uint32_t nuris = 0;

/* Gives the same URID for the same text, by a linear search before adding. The first URI mapped
   gets 1, the second 2; 0 is left for failure, as LV2 reserves it, and is returned when the table
   is full. The text is copied because the caller's string may not outlive the call. */
static LV2_URID map_uri(LV2_URID_Map_Handle h, const char* uri) {
  (void)h;
  for (uint32_t i = 0; i < nuris; ++i)
    if (!strcmp(uris[i], uri)) return i + 1;
  if (nuris >= MAX_URIDS) return 0;
  uris[nuris] = strdup(uri);
  return ++nuris;
}
/* The inverse of map_uri: URID 1 reads index 0. Zero and values not yet given out return NULL
   instead of reading outside the table. */
static const char* unmap_uri(LV2_URID_Unmap_Handle h, LV2_URID u) {
  (void)h;
  return (u >= 1 && u <= nuris) ? uris[u - 1] : NULL;
}
static int log_vprintf(LV2_Log_Handle h, LV2_URID t, const char* f, va_list a) { (void)h; (void)t; (void)f; (void)a; return 0; }
static int log_printf(LV2_Log_Handle h, LV2_URID t, const char* f, ...) { (void)h; (void)t; (void)f; return 0; }
/* Work scheduled by a plug-in is dropped: the measure runs no worker. */
static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle h, uint32_t s, const void* d) {
  (void)h; (void)s; (void)d;
  return LV2_WORKER_SUCCESS;
}

/* Reads the second field of statm, the resident set counted in pages, and scales it to bytes: 2500
   pages of 4096 bytes give 10240000. If the file cannot be opened or parsed the result is 0. */
static double resident_bytes(void) {
  long size = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    fclose(f);
  }
  return (double)resident * (double)sysconf(_SC_PAGESIZE);
}

/* What one plug-in instance is connected to. Both arrays are indexed by port number, and the
   plug-in keeps the addresses it was given, so they must stay in place as long as the instance may
   run. Entries of ports of another kind stay zero. */
typedef struct {
  LilvInstance* instance;
  float* controls;
  void** atoms;
} Instance;

/* A port counts as a sidechain by its declared property or by a symbol that starts with "sc_",
   which catches plug-ins that name the port but do not declare it. */
static int is_sidechain(const LilvPlugin* p, const LilvPort* port, LilvNode* sc) {
  const char* sym = lilv_node_as_string(lilv_port_get_symbol(p, port));
  return lilv_port_has_property(p, port, sc) || !strncmp(sym, "sc_", 3);
}

int main(int argc, char** argv) {
  int n = 64, block = 512, blocks = 100;
  double rate = 48000.0;
  const char* uri_text = NULL;
  for (int i = 1; i < argc; ++i) {
    /* An option is recognised only when a value follows it, and the extra increment skips that
       value. An argument that matches no option becomes the URI, the last one winning. */
    if (!strcmp(argv[i], "-n") && i + 1 < argc) n = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-r") && i + 1 < argc) rate = atof(argv[++i]);
    else if (!strcmp(argv[i], "-b") && i + 1 < argc) block = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-p") && i + 1 < argc) blocks = atoi(argv[++i]);
    else uri_text = argv[i];
  }
  if (!uri_text || n < 1 || block < 1) {
    fprintf(stderr, "usage: lv2memory [-n N] [-r RATE] [-b BLOCK] [-p BLOCKS] PLUGIN_URI\n");
    return 2;
  }

  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* uri = lilv_new_uri(world, uri_text);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  if (!plugin) { fprintf(stderr, "lv2memory: no plug-in %s\n", uri_text); return 1; }

  LV2_URID_Map map = {NULL, map_uri};
  LV2_URID_Unmap unmap = {NULL, unmap_uri};
  LV2_Log_Log logger = {NULL, log_printf, log_vprintf};
  LV2_Worker_Schedule schedule = {NULL, schedule_work};
  /* Minimum, maximum and nominal length are all the one block size, since run is called with just
     that length. The options below hold the addresses of these variables, so they must live as
     long as the instances. */
  int32_t minb = block, maxb = block, nomb = block, seq = ATOM_CAP;
  float srate = (float)rate;
  const LV2_URID t_int = map_uri(NULL, LV2_ATOM__Int), t_float = map_uri(NULL, LV2_ATOM__Float);
  /* The entry with key 0 and a null value ends the list; a plug-in walks the options until it
     meets it. */
  LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), t_int, &minb},
      {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), t_int, &maxb},
      {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), t_int, &nomb},
      {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), t_int, &seq},
      {LV2_OPTIONS_INSTANCE, 0, map_uri(NULL, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float), t_float, &srate},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL}};
  LV2_Feature f_map = {LV2_URID__map, &map}, f_unmap = {LV2_URID__unmap, &unmap}, f_log = {LV2_LOG__log, &logger},
              f_opt = {LV2_OPTIONS__options, options}, f_bbl = {LV2_BUF_SIZE__boundedBlockLength, NULL},
              f_fbl = {LV2_BUF_SIZE__fixedBlockLength, NULL}, f_pow2 = {LV2_BUF_SIZE__powerOf2BlockLength, NULL},
              f_work = {LV2_WORKER__schedule, &schedule};
  /* The null pointer ends the list, as the LV2 instantiate call expects. */
  const LV2_Feature* features[] = {&f_map, &f_unmap, &f_log, &f_opt, &f_bbl, &f_fbl, &f_pow2, &f_work, NULL};

  LilvNode* c_audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
  LilvNode* c_control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
  LilvNode* c_atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
  LilvNode* c_input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
  LilvNode* sidechain = lilv_new_uri(world, "http://lv2plug.in/ns/lv2core#isSideChain");
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  float* defaults = calloc(ports, sizeof(float));
  /* Lilv writes NaN for a port that declares no default, which is why the values are tested before
     they are used below. */
  lilv_plugin_get_port_ranges_float(plugin, NULL, NULL, defaults);

  /* Host buffers shared by every instance, as one track's would be. */
  float* in[2];
  float* out[8];
  for (int c = 0; c < 2; ++c) in[c] = calloc((size_t)block, sizeof(float));
  for (int c = 0; c < 8; ++c) out[c] = calloc((size_t)block, sizeof(float));
  float* spare = calloc((size_t)block, sizeof(float));
  /* The generator's state must not be zero, because shifts and exclusive-ors would then keep it at
     zero. The fixed start gives the same noise on every run. */
  uint64_t seed = 0x9E3779B97F4A7C15ull;

  const LV2_URID atom_sequence = map_uri(NULL, LV2_ATOM__Sequence), atom_chunk = map_uri(NULL, LV2_ATOM__Chunk);
  /* One more than N: entry 0 is the instance made first, which stays alive but is not counted. */
  Instance* all = calloc((size_t)n + 1, sizeof(Instance));
  double base = 0.0, active = 0.0;
  for (int k = 0; k <= n; ++k) {
    /* The baseline is read once instance 0 is complete, so costs paid only once, such as loading
       the plug-in's library, are left out. With N = 64, 65 instances are made and the growth
       covers 64. */
    if (k == 1) base = resident_bytes();
    Instance* x = &all[k];
    x->instance = lilv_plugin_instantiate(plugin, rate, features);
    if (!x->instance) { fprintf(stderr, "lv2memory: instantiate failed\n"); return 1; }
    x->controls = calloc(ports, sizeof(float));
    x->atoms = calloc(ports, sizeof(void*));
    int audio_in = 0, audio_out = 0;
    for (uint32_t i = 0; i < ports; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      const int input = lilv_port_is_a(plugin, port, c_input);
      if (lilv_port_is_a(plugin, port, c_audio)) {
        /* A sidechain input gets the spare buffer, which the noise loop does not fill, so the
           bursts reach the main inputs only. */
        if (input && is_sidechain(plugin, port, sidechain)) lilv_instance_connect_port(x->instance, i, spare);
        else if (input) lilv_instance_connect_port(x->instance, i, in[audio_in++ % 2]);
        else lilv_instance_connect_port(x->instance, i, out[audio_out++ % 8]);
      } else if (lilv_port_is_a(plugin, port, c_control)) {
        /* Each instance has its own copy of the control values. NaN marks a missing default and is
           replaced by 0, so it does not reach the plug-in's arithmetic. */
        x->controls[i] = isnan(defaults[i]) ? 0.0f : defaults[i];
        lilv_instance_connect_port(x->instance, i, &x->controls[i]);
      } else if (lilv_port_is_a(plugin, port, c_atom)) {
        x->atoms[i] = calloc(1, ATOM_CAP);
        LV2_Atom_Sequence* s = x->atoms[i];
        /* An input starts as an empty sequence: its size covers the 8-byte sequence body and no
           events. An output starts as a chunk whose size tells the plug-in the room after the
           8-byte atom header, 65536 - 8 = 65528 bytes. */
        s->atom.type = input ? atom_sequence : atom_chunk;
        s->atom.size = input ? (uint32_t)sizeof(LV2_Atom_Sequence_Body) : ATOM_CAP - (uint32_t)sizeof(LV2_Atom);
        lilv_instance_connect_port(x->instance, i, x->atoms[i]);
      } else {
        /* Ports of any other type also need an address before run, so they share the spare buffer. */
        lilv_instance_connect_port(x->instance, i, spare);
      }
    }
    lilv_instance_activate(x->instance);
  }
  /* Read before any block runs, so memory that a plug-in first touches while processing shows up
     only in the second figure. */
  active = resident_bytes();
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < block; ++i) {
      const double t = (double)(b * block + i) / rate;
      /* A burst starts every half second at 0.5 and decays with a time constant of 60 ms: 0.06 s
         after its start the envelope is 0.5 / e, about 0.18. */
      const double env = 0.5 * exp(-fmod(t, 0.5) / 0.06);
      for (int c = 0; c < 2; ++c) {
        seed ^= seed >> 12; seed ^= seed << 25; seed ^= seed >> 27;
        /* The multiplied state's top 53 bits, as many as a double holds exactly, are scaled by 2 /
           2^53 and shifted to the range -1 up to but not including 1. A value of 2^52 gives 0. */
        in[c][i] = (float)(env * ((double)((seed * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0));
      }
    }
    /* Instance 0 runs too, so that what the first run sets up once for the process is not its only
       difference from the others. */
    for (int k = 0; k <= n; ++k) lilv_instance_run(all[k].instance, (uint32_t)block);
  }
  const double processed = resident_bytes();
  printf("%d instances of %s at %.0f Hz, block %d\n", n, uri_text, rate, block);
  printf("kB per instance, resident: activated %.1f, after %d blocks %.1f\n", (active - base) / n / 1024.0, blocks,
         (processed - base) / n / 1024.0);
  /* Instances are deactivated before they are freed, and freed before the world that owns the
     plug-in's description. */
  for (int k = 0; k <= n; ++k) {
    lilv_instance_deactivate(all[k].instance);
    lilv_instance_free(all[k].instance);
  }
  lilv_world_free(world);
  return 0;
}
