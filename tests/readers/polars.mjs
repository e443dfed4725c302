// nodejs-polars for the readers and writers of the tests: optional, so that
// where it is not installed the caller prints why and exits with status 3,
// which the tests take for a reader that cannot start.
export async function importPolars() {
  try {
    return (await import('nodejs-polars')).default;
  } catch (error) {
    console.error(`nodejs-polars is not installed in build/readers (${error.code ?? error.message})`);
    process.exit(3);
  }
}
