// The fixture catalogue server for the end-to-end tests, and what the test
// expects to find in its sample catalogue.
export async function startCatalogue() {
  throw new Error('the fixture catalogue server is not there yet');
}
