/* writeShapes: the two shapes in which a pipeline of threads can write a new file, as references
 * for tarnwell's new-file benchmark: how fast this machine takes a file from threads that fill
 * blocks and write them in order, with nothing else to do. T threads fill 1 MiB blocks (each a
 * full memset, as formatting fills a buffer) and write them to one new file in block order:
 *   own   - each thread writes the block it filled, when its turn comes (a turnstile);
 *   queue - one writer thread writes the blocks that the others filled (a ring of S slots).
 * Usage: writeShapes own|queue THREADS BYTES FILE [SLOTS]; writes BYTES bytes (the last block
 * shorter) and prints the seconds from the first thread's start to the file's close. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { BLOCK = 1 << 20, MAXSLOTS = 1024 };
static long blocks, total;
static int fd, slots = 32;
static atomic_long nextBlock, turn;
static char *ring[MAXSLOTS];
static atomic_long filled[MAXSLOTS], freed[MAXSLOTS];

static size_t blockBytes(long b) {
  return b + 1 < blocks ? (size_t)BLOCK : (size_t)(total - (long)(blocks - 1) * BLOCK);
}

static void writeAll(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) { perror("write"); exit(2); }
    p += w; n -= (size_t)w;
  }
}

static void *ownWriter(void *unused) {
  (void)unused;
  char *buffer = aligned_alloc(4096, BLOCK);
  for (long b; (b = atomic_fetch_add(&nextBlock, 1)) < blocks;) {
    memset(buffer, 'a' + (int)(b & 15), BLOCK);
    while (atomic_load(&turn) != b) {}
    writeAll(buffer, blockBytes(b));
    atomic_store(&turn, b + 1);
  }
  free(buffer);
  return NULL;
}

static void *filler(void *unused) {
  (void)unused;
  for (long b; (b = atomic_fetch_add(&nextBlock, 1)) < blocks;) {
    int s = (int)(b % slots);
    while (atomic_load(&freed[s]) != b) {}
    memset(ring[s], 'a' + (int)(b & 15), BLOCK);
    atomic_store(&filled[s], b + 1);
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc < 5) { fprintf(stderr, "usage: writeShapes own|queue THREADS BYTES FILE [SLOTS]\n"); return 1; }
  int queue = strcmp(argv[1], "queue") == 0, threads = atoi(argv[2]);
  total = atol(argv[3]);
  blocks = (total + BLOCK - 1) / BLOCK;
  if (argc > 5) slots = atoi(argv[5]);
  if (threads < 1 || threads > 256 || total < 1 || slots < 1 || slots > MAXSLOTS) { fprintf(stderr, "bad arguments\n"); return 1; }
  fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) { perror(argv[4]); return 2; }
  for (int s = 0; queue && s < slots; s++) { ring[s] = aligned_alloc(4096, BLOCK); memset(ring[s], 0, BLOCK); freed[s] = s; }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pthread_t t[256];
  for (int i = 0; i < threads; i++) pthread_create(&t[i], NULL, queue ? filler : ownWriter, NULL);
  for (long b = 0; queue && b < blocks; b++) {
    int s = (int)(b % slots);
    while (atomic_load(&filled[s]) != b + 1) {}
    writeAll(ring[s], blockBytes(b));
    atomic_store(&freed[s], b + slots);
  }
  for (int i = 0; i < threads; i++) pthread_join(t[i], NULL);
  close(fd);
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.3f\n", (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}
