select
    id as item_id,
    order_id,
    sku,
    {{ cents_to_dollars('price_cents') }} as price
from {{ source('ecom', 'raw_items') }}
