// The server's API as the page calls it.

// A POST of `body` as JSON; the response as it comes.
export async function postJson(path, body, signal) {
  return fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal,
  });
}

// A GET answered with JSON; an error status throws with the server's error.
export async function getJson(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${(await response.json()).error}`);
  return response.json();
}
